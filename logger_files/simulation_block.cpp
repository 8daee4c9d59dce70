#include "logger_files/simulation_block.h"

#include "base/byte_io.h"
#include "base/own_codes.h"

namespace morvane {

size_t SimulationBlockSize(const Cts& cts) {
    return kSimulationBlockHeaderSize + kSimulationEntrySize * cts.simulation_entries;
}

int32_t CheckSimulationBlock(const Cts& cts) {
    if (cts.simulation_entries > cts.entries.size()) {
        return kCodeSimulationEntriesMissing;
    }
    if (SimulationBlockSize(cts) > kMaxSimulationBlockSize) {
        return kCodeSimulationBlockTooLarge;
    }
    return 0;
}

std::vector<uint8_t> BuildSimulationBlock(const Cts& cts) {
    if (cts.simulation_entries > cts.entries.size()) {
        return {};
    }
    ByteWriter w(SimulationBlockSize(cts));
    w.Bytes("SIM", 3)
        .U8(cts.version)
        .U8(cts.product_id)
        .U8(0)
        .U8(cts.simulation_entries)
        .U8(cts.channel_count)
        .Fixed(cts.product_string, kSimulationProductNameSize)
        .U16(cts.interval);
    // Listed entries beyond the stated count are left out, so the block matches its count byte.
    for (size_t i = 0; i < cts.simulation_entries; ++i) {
        const SimulationEntry& e = cts.entries[i];
        w.F32(e.simulation_coeffient)
            .I16(e.simulation_offset)
            .Bytes(e.display.data(), e.display.size())
            .I16(e.min_temp)
            .I16(e.max_temp);
    }
    return w.Take();
}

}  // namespace morvane
