/*
 * Matches names against * and ? patterns by dynamic programming over case-folded text, then adds
 * the Windows rules for names without an extension. wildcardMatch tries the plain glob first and
 * falls back to the dot rules only for dotless names.
 */
#include "platform/winfs/wildcard.h"

#include <vector>

namespace kov {
namespace {

// Plain * and ? matching over case-folded text.
bool globMatch(const QString& patternIn, const QString& nameIn) {
  const QString p = patternIn.toCaseFolded();
  const QString n = nameIn.toCaseFolded();
  // match[j]: does the pattern read so far match n[0..j)?
  std::vector<char> match(n.size() + 1, 0);
  match[0] = 1;
  for (QChar c : p) {
    std::vector<char> next(n.size() + 1, 0);
    if (c == u'*') {
      char any = 0;
      for (qsizetype j = 0; j <= n.size(); ++j) {
        // A star extends any earlier match, so next[j] is true from the first matched prefix
        // onward.
        any = any || match[j];
        next[j] = any;
      }
    } else {
      for (qsizetype j = 1; j <= n.size(); ++j) {
        next[j] = match[j - 1] && (c == u'?' || c == n[j - 1]);
      }
    }
    match.swap(next);
  }
  return match[n.size()];
}

}  // namespace

bool isWildcardPattern(const QString& name) { return name.contains(u'*') || name.contains(u'?'); }

bool wildcardMatch(const QString& pattern, const QString& name) {
  // These two patterns match every name, dotless ones included.
  if (pattern == u"*" || pattern == u"*.*") return true;
  if (globMatch(pattern, name)) return true;
  if (name.contains(u'.')) return false;
  // This rule applies only to dotless names. "DATOS" matches "DATOS.*" by its stem, and it matches
  // "DATOS." once the final dot is dropped below.
  if (pattern.endsWith(u".*")) return globMatch(pattern.chopped(2), name);
  if (pattern.endsWith(u'.')) return globMatch(pattern.chopped(1), name);
  return false;
}

}  // namespace kov
