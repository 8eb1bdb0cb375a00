// Graphics adapters through DXGI.
#include <windows.h>

#include <dxgi1_4.h>

#include "../src/backends.hpp"
#include "aw/win/gpu.hpp"

namespace aw::win {

namespace {

// Lists DXGI graphics adapters and reads the memory budget of one of them. A small ComPtr owns
// each COM reference and releases it at the end of its scope. Each Win32Gpu method creates its own
// DXGI factory per call and asks for adapters by index until EnumAdapters1 fails. video_memory
// finds its adapter by the LUID that enumerate_adapters reports, not by position.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    // put releases any interface already held, so reusing one ComPtr as an out-parameter does not
    // leak the old reference.
    T** put() {
        reset();
        return &p_;
    }
    void reset() {
        if (p_ != nullptr) p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

AdapterDesc desc_of(const DXGI_ADAPTER_DESC1& d) {
    AdapterDesc out;
    // The whole fixed Description array is copied, so the string keeps the null padding that
    // follows the name.
    out.description.assign(reinterpret_cast<const char16_t*>(d.Description),
                           sizeof(d.Description) / sizeof(d.Description[0]));
    out.vendor_id = d.VendorId;
    out.device_id = d.DeviceId;
    out.subsys_id = d.SubSysId;
    out.revision = d.Revision;
    out.dedicated_video_memory = d.DedicatedVideoMemory;
    out.dedicated_system_memory = d.DedicatedSystemMemory;
    out.shared_system_memory = d.SharedSystemMemory;
    out.luid = Luid{d.AdapterLuid.LowPart, d.AdapterLuid.HighPart};
    out.flags = d.Flags;
    return out;
}

// The HRESULT bit pattern is passed through unchanged as the code.
WinCode hr_code(HRESULT hr) { return static_cast<WinCode>(hr); }

class Win32Gpu final : public GpuApi {
public:
    WinResult<std::vector<AdapterEntry>> enumerate_adapters() override {
        ComPtr<IDXGIFactory1> factory;
        const HRESULT hr = CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(factory.put()));
        if (FAILED(hr)) return win_fail(hr_code(hr));
        std::vector<AdapterEntry> out;
        for (UINT i = 0;; ++i) {
            ComPtr<IDXGIAdapter1> adapter;
            // Enumeration stops at the first index that fails, which is how the end of the list
            // shows, and that is not reported as an error.
            if (FAILED(factory->EnumAdapters1(i, adapter.put()))) break;
            DXGI_ADAPTER_DESC1 d{};
            const HRESULT dhr = adapter->GetDesc1(&d);
            // An adapter whose description cannot be read still takes its place as an error entry,
            // so the entries keep the enumeration order.
            if (FAILED(dhr))
                out.push_back(win_fail(hr_code(dhr)));
            else
                out.push_back(desc_of(d));
        }
        return out;
    }

    WinResult<VideoMemoryInfo> video_memory(const Luid& luid, MemorySegmentGroup group) override {
        ComPtr<IDXGIFactory1> factory;
        const HRESULT hr = CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(factory.put()));
        if (FAILED(hr)) return win_fail(hr_code(hr));
        for (UINT i = 0;; ++i) {
            ComPtr<IDXGIAdapter1> adapter;
            if (FAILED(factory->EnumAdapters1(i, adapter.put()))) break;
            DXGI_ADAPTER_DESC1 d{};
            // An adapter whose description cannot be read is skipped, since its LUID cannot be
            // compared.
            if (FAILED(adapter->GetDesc1(&d))) continue;
            if (d.AdapterLuid.LowPart != luid.low || d.AdapterLuid.HighPart != luid.high) continue;
            ComPtr<IDXGIAdapter3> adapter3;
            const HRESULT qi = adapter->QueryInterface(__uuidof(IDXGIAdapter3), reinterpret_cast<void**>(adapter3.put()));
            // QueryVideoMemoryInfo needs IDXGIAdapter3. When the matching adapter lacks it, the
            // interface error is returned rather than searching further.
            if (FAILED(qi)) return win_fail(hr_code(qi));
            DXGI_QUERY_VIDEO_MEMORY_INFO info{};
            // Only node 0 of the adapter is queried.
            const HRESULT q = adapter3->QueryVideoMemoryInfo(
                0, group == MemorySegmentGroup::Local ? DXGI_MEMORY_SEGMENT_GROUP_LOCAL : DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL,
                &info);
            if (FAILED(q)) return win_fail(hr_code(q));
            return VideoMemoryInfo{info.Budget, info.CurrentUsage, info.AvailableForReservation,
                                   info.CurrentReservation};
        }
        // No adapter with that LUID was found during enumeration.
        return win_fail(kDxgiErrorNotFound);
    }
};

}  // namespace

std::shared_ptr<GpuApi> detail::make_win32_gpu() { return std::make_shared<Win32Gpu>(); }

}  // namespace aw::win
