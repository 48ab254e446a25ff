#pragma once

#include <platform/base/archive/internal/ArchiveShape.h>

namespace Model {

// What MonitoringSession::encodeWithCoder() writes, for
// KeyedArchiver::rewritesUnchanged(): the events (battery readings) and the
// comment, each decoded as it was written.
Base::ArchiveShape const& monitoringSessionArchiveShape();

} // namespace Model
