// The network back-ends: single user (every lock succeeds), NetWare (the station is the shell's
// connection number) and DOS region locks (the station is IsamStation). Both multi-user
// back-ends lock through the platform's region locks, so their stations exclude each other.
#include <algorithm>
#include <array>

#include "isam/dos_file.h"
#include "isam/engine.h"
#include "isam/locking.h"
#include "isam/status.h"
#include "platform/dos/netware_standin.h"

namespace ormb::isam {
namespace {

bool ValidStation(unsigned station) { return station >= 1 && station <= kMaxStation; }

// The file server's connection limit from the shell, 250 when it cannot tell, never above.
std::uint16_t ServerMaxConnections() {
    constexpr std::uint8_t kServerServices = 0xE3;
    const std::array<std::uint8_t, 3> request{1, 0, 0x11};
    std::array<std::uint8_t, 128> reply{};
    reply[0] = static_cast<std::uint8_t>(reply.size() - 2);
    if (dos::NetShellCall(kServerServices, 0, request, reply) != 0) return kMaxStation;
    const unsigned limit = (unsigned{reply[52]} << 8) | reply[53];
    return static_cast<std::uint16_t>(std::min<unsigned>(limit, kMaxStation));
}

bool StartNetWare(std::uint16_t& station, std::uint16_t& highest) {
    constexpr std::uint8_t kConnectionNumber = 0xDC;
    constexpr std::uint8_t kSetErrorMode = 0xDD;
    dos::InstallNetShellFromSetting();
    const std::uint8_t connection = dos::NetShellCall(kConnectionNumber, 0, {}, {});
    if (!ValidStation(connection)) return false;
    station = connection;
    highest = ServerMaxConnections();
    const std::array<std::uint8_t, 1> error_mode{0};
    dos::NetShellCall(kSetErrorMode, 0, error_mode, {});
    return true;
}

}  // namespace

bool StartNetwork(std::uint8_t net_type) {
    std::uint16_t station = 0;
    std::uint16_t highest = 0;
    switch (net_type) {
    case kSingleUser:
        break;
    case kNetWare:
        if (!StartNetWare(station, highest)) return Fail(kErrNetInit);
        break;
    case kDosRegionLocks:
        if (!ValidStation(IsamStation)) return Fail(kErrNetInit);
        station = IsamStation;
        highest = kMaxStation;
        break;
    default:
        return Fail(kErrNetInit);
    }
    IsamStation = station;
    Engine().station = station;
    Engine().highest_station = highest;
    return true;
}

bool StopNetwork() { return true; }

namespace {

// A region call of the back-end: a single-user engine locks nothing, so every call succeeds.
template <typename Call>
bool OnRegion(std::int32_t offset, std::int32_t length, Call call) {
    if (Engine().net_type == kSingleUser) return true;
    return offset >= 0 && length > 0 &&
           call(static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length)) == dos::kOk;
}

}  // namespace

bool NetworkLockRegion(std::int32_t offset, std::int32_t length, dos::Handle handle) {
    return NetworkLockRegionWithin(offset, length, handle, 0);
}

bool NetworkLockRegionWithin(std::int32_t offset, std::int32_t length, dos::Handle handle,
                             std::uint32_t wait_ms) {
    return OnRegion(offset, length, [&](std::uint32_t o, std::uint32_t n) {
        return Dos().LockRegionWithin(handle, o, n, wait_ms);
    });
}

bool NetworkWaitRegionUnlocked(std::int32_t offset, std::int32_t length, dos::Handle handle,
                               std::uint32_t wait_ms) {
    return OnRegion(offset, length, [&](std::uint32_t o, std::uint32_t n) {
        return Dos().WaitRegionUnlocked(handle, o, n, wait_ms);
    });
}

bool NetworkUnlockRegion(std::int32_t offset, std::int32_t length, dos::Handle handle) {
    return OnRegion(offset, length, [&](std::uint32_t o, std::uint32_t n) {
        const dos::ByteRange region[] = {{o, n}};
        return Dos().UnlockRegions(handle, region);
    });
}

bool NetworkUnlockRegions(dos::Handle handle, std::span<const dos::ByteRange> regions) {
    if (Engine().net_type == kSingleUser) return true;
    return Dos().UnlockRegions(handle, regions) == dos::kOk;
}

}  // namespace ormb::isam
