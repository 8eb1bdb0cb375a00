#pragma once
// Graphics adapters through DXGI, in DXGI's terms: the adapters a DXGI 1.1
// factory enumerates with their DXGI_ADAPTER_DESC1, and an adapter's video
// memory figures (IDXGIAdapter3::QueryVideoMemoryInfo). Which adapters the
// program lists, and how it names them, is decided in gpu_adapters.hpp.

#include <cstdint>
#include <string>
#include <vector>

#include "aw/win/win_error.hpp"

namespace aw::win {

// Failures here are the HRESULTs of the DXGI calls.
inline constexpr WinCode kDxgiErrorNotFound = 0x887A0002;       // DXGI_ERROR_NOT_FOUND
inline constexpr WinCode kDxgiErrorUnsupported = 0x887A0004;    // DXGI_ERROR_UNSUPPORTED
inline constexpr std::uint32_t kDxgiAdapterFlagSoftware = 2;    // DXGI_ADAPTER_FLAG_SOFTWARE

struct Luid {
    std::uint32_t low = 0;
    std::int32_t high = 0;
    friend bool operator==(const Luid&, const Luid&) = default;
};

// DXGI_ADAPTER_DESC1. `description` holds the whole fixed-size field as
// written by the driver, NULs included.
struct AdapterDesc {
    std::u16string description;
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    std::uint32_t subsys_id = 0;
    std::uint32_t revision = 0;
    std::uint64_t dedicated_video_memory = 0;
    std::uint64_t dedicated_system_memory = 0;
    std::uint64_t shared_system_memory = 0;
    Luid luid;
    std::uint32_t flags = 0;
};

// What EnumAdapters1 gave for one index: the adapter's description, or the
// HRESULT of its GetDesc1.
using AdapterEntry = WinResult<AdapterDesc>;

// DXGI_QUERY_VIDEO_MEMORY_INFO for one segment group.
struct VideoMemoryInfo {
    std::uint64_t budget = 0;
    std::uint64_t current_usage = 0;
    std::uint64_t available_for_reservation = 0;
    std::uint64_t current_reservation = 0;
};

enum class MemorySegmentGroup : std::uint8_t { Local = 0, NonLocal = 1 };

class GpuApi {
public:
    virtual ~GpuApi() = default;
    // CreateDXGIFactory1, then EnumAdapters1 with 0, 1, 2, ... until it
    // fails: one entry per index. The factory's HRESULT when it cannot be made.
    virtual WinResult<std::vector<AdapterEntry>> enumerate_adapters() = 0;
    // The adapter with this LUID, queried through IDXGIAdapter3.
    virtual WinResult<VideoMemoryInfo> video_memory(const Luid& adapter, MemorySegmentGroup group) = 0;
};

}  // namespace aw::win
