// The maker's addresses that the program opens, kept in one place.
#pragma once

namespace kov {

// The maker's e-mail address; also the caption of the mail link.
inline constexpr char kMakerEmail[] = "kov@kovinformatica.es";
// The maker's web site, a host name without scheme; also the caption of the web link.
inline constexpr char kMakerWebHost[] = "www.kovinformatica.es";
// The customer-area page of the web site, host name and page without scheme.
inline constexpr char kCustomerAreaUrl[] = "www.kovinformatica.es/clientes.html";
// The page of the foundation of the artist the tribute picture celebrates.
inline constexpr char kFoundationUrl[] = "https://www.fundacionquiroval.es/";

}  // namespace kov
