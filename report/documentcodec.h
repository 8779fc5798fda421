#pragma once

// A laid-out Document as bytes, so that it can pass to another process: the preview program
// receives the pages this way, never the records they came from.

#include "document.h"

#include <QByteArray>

namespace velmora::report {

QByteArray encodeDocument(const Document &document);

// The document that encodeDocument wrote. Error when the bytes are not one, cut short included.
Document decodeDocument(const QByteArray &bytes);

} // namespace velmora::report
