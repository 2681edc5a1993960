#pragma once
// The one style sheet of the pages (/quentry.css): plain tables on a wide screen, a card per
// station on a phone, and the colours of states and attempts (each also said in words or a
// mark's shape, so nothing depends on colour alone).
#include <QByteArray>

namespace quentry::web {

const QByteArray& StyleSheet();

} // namespace quentry::web
