/*
 * Checks each resource's address, resolved against the document's own, before the base class may
 * load it.
 */
#include "LocalTextBrowser.h"

bool LocalTextBrowser::IsLocal(const QUrl& address, const QUrl& base) {
  const QUrl resolved = address.isRelative() && base.isValid() ? base.resolved(address) : address;
  // With no valid base, "a.png" has no scheme but a path and passes; an empty address fails.
  return resolved.isLocalFile() || (resolved.scheme().isEmpty() && !resolved.path().isEmpty());
}

QVariant LocalTextBrowser::loadResource(int type, const QUrl& name) {
  const QUrl base = source().isValid() ? source() : document()->baseUrl();
  if (!IsLocal(name, base)) {
    return {};
  }
  return QTextBrowser::loadResource(type, name);
}
