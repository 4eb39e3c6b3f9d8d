// Name patterns with * and ?, matched as Windows matches them: letter case
// ignored, "*.*" matching every name, "X.*" also matching "X" and "X." only
// names without an extension.
#pragma once

#include <QString>

namespace kov {

// True when `name` holds * or ?.
bool isWildcardPattern(const QString& name);
// True when `name` matches `pattern`.
bool wildcardMatch(const QString& pattern, const QString& name);

}  // namespace kov
