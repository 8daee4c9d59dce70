#include "logger_files/simulation_block.h"

#include "base/byte_io.h"
#include "logger_files/profile_faults.h"

namespace morvane {

size_t SimulationBlockSize(const Cts& cts) {
    return kSimulationBlockHeaderSize + kSimulationEntrySize * cts.SimulationEntries;
}

uint32_t CheckSimulationBlock(const Cts& cts) {
    if (cts.SimulationEntries > cts.Entries.size()) {
        return kErrSimulationEntriesMissing;
    }
    if (SimulationBlockSize(cts) > kMaxSimulationBlockSize) {
        return kErrSimulationBlockTooLarge;
    }
    return 0;
}

std::vector<uint8_t> BuildSimulationBlock(const Cts& cts) {
    if (cts.SimulationEntries > cts.Entries.size()) {
        return {};
    }
    ByteWriter w(SimulationBlockSize(cts));
    w.Bytes("SIM", 3)
        .U8(cts.Version)
        .U8(cts.ProductId)
        .U8(0)
        .U8(cts.SimulationEntries)
        .U8(cts.ChannelCount)
        .Fixed(cts.ProductString, kSimulationProductNameSize)
        .U16(cts.Interval);
    for (size_t i = 0; i < cts.SimulationEntries; ++i) {
        const SimulationEntry& e = cts.Entries[i];
        w.F32(e.SimulationCoeffient)
            .I16(e.SimulationOffset)
            .Bytes(e.Display.data(), e.Display.size())
            .I16(e.MinTemp)
            .I16(e.MaxTemp);
    }
    return w.Take();
}

}  // namespace morvane
