// Feeds arbitrary bytes to the keyed-archive reader and to the property-list
// reader underneath it. Every model class is linked in and registered, so
// the decoders of events and records are reached too. A session file found
// unchanged by a rewrite must be one that decoding and archiving give back
// byte for byte, and the records read straight from a session file those
// of its decoded events; anything else stops the run.
#include <cstddef>
#include <cstdint>
#include <model/BatteryEvent.h>
#include <model/EventRecord.h>
#include <model/MonitoringSession.h>
#include <model/internal/MonitoringSessionShape.h>
#include <model/internal/SessionRecordDecoder.h>
#include <platform/base/archive/BinaryPropertyListReader.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>
#include <vector>

using namespace Base;
using namespace Model;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* bytes, size_t size)
{
    std::span<uint8_t const> input { bytes, size };
    if (auto object = KeyedUnarchiver::unarchiveObjectWithData(input)) {
        // Describing walks the whole decoded graph.
        (void)object->description();
        if (auto event = std::dynamic_pointer_cast<BatteryEvent>(object))
            (void)event->CSVLine();
    }
    if (KeyedArchiver::rewritesUnchanged(input, monitoringSessionArchiveShape())) {
        auto session = KeyedUnarchiver::unarchiveObjectWithData(input);
        if (!session
            || KeyedArchiver::archivedDataWithRootObject(session.get())
                != std::vector<uint8_t>(input.begin(), input.end()))
            __builtin_trap();
    }
    std::vector<EventRecord> records;
    if (SessionRecordDecoder().decode(input, records)) {
        auto session = objectCast<MonitoringSession>(KeyedUnarchiver::unarchiveObjectWithData(input));
        if (!session || session->events().size() != records.size())
            __builtin_trap();
        for (size_t i = 0; i < records.size(); ++i) {
            if (!(EventRecord::of(*session->events()[i]) == records[i]))
                __builtin_trap();
        }
    }
    if (auto reader = BinaryPropertyListReader::create(input)) {
        for (size_t ref = 0; ref < reader->objectCount() && ref < 4096; ++ref) {
            (void)reader->stringValue(ref);
            if (auto dictionary = reader->dictionaryValue(ref))
                (void)reader->find(*dictionary, "$class");
        }
    }
    return 0;
}
