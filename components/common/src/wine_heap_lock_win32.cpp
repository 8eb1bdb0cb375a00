// Linked into every test program of the Windows build and the programs they
// start, and into ardentwave.exe in the Windows memory check's build only
// (AW_WINE_HEAP_LOCK); their malloc, calloc, realloc and free the linker
// sends here (aw_link_wine_heap_lock, --wrap). Under Wine's heap checker
// (WINEDEBUG=+heap, the Windows memory check) the calls take one lock: Wine
// 8's checker validates the whole heap at every call, and while one thread
// frees a block another thread's call can see that block half filled and
// report "free block overwritten" in a program without any fault (two threads
// that share no memory at all, each allocating and freeing blocks of its own,
// get that report within seconds; with their calls one at a time they never
// do; scripts/wine-heap-race.cpp is that program). With the calls taken one at
// a time every report is the program's own.
// Without the checker nothing changes.

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cwchar>

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* p, std::size_t size);
void __real_free(void* p);
}

namespace {

SRWLOCK g_heap_lock = SRWLOCK_INIT;

bool item_is(const wchar_t* begin, const wchar_t* end, const wchar_t* word) {
    const std::size_t n = std::wcslen(word);
    return static_cast<std::size_t>(end - begin) == n && std::wcsncmp(begin, word, n) == 0;
}

// Whether WINEDEBUG turns on the heap channel's traces, as Wine reads it: a
// comma-separated list of [classes]+channel / [classes]-channel items, the
// later ones winning; no classes names them all, "all" every channel.
bool wine_traces_the_heap() {
    wchar_t value[1024];
    const DWORD n = GetEnvironmentVariableW(L"WINEDEBUG", value, 1024);
    if (n == 0 || n >= 1024) return false;
    bool on = false;
    const wchar_t* item = value;
    while (*item != L'\0') {
        const wchar_t* end = item;
        while (*end != L'\0' && *end != L',') ++end;
        const wchar_t* sign = item;
        while (sign < end && *sign != L'+' && *sign != L'-') ++sign;
        if (sign < end && (item_is(sign + 1, end, L"heap") || item_is(sign + 1, end, L"all"))) {
            bool traces = sign == item;  // no classes: all of them
            for (const wchar_t* c = item; c < sign && !traces;) {
                const wchar_t* class_end = c;
                while (class_end < sign && *class_end != L'+' && *class_end != L'-') ++class_end;
                traces = item_is(c, class_end, L"trace");
                c = class_end == sign ? sign : class_end + 1;
            }
            if (traces) on = *sign == L'+';
        }
        item = *end == L',' ? end + 1 : end;
    }
    return on;
}

// Decided at the first call (the C runtime's start, on one thread), without
// a guarded static: its guard could allocate.
std::atomic<int> g_serialised{-1};

bool serialised() {
    int on = g_serialised.load(std::memory_order_relaxed);
    if (on < 0) {
        on = wine_traces_the_heap() ? 1 : 0;
        g_serialised.store(on, std::memory_order_relaxed);
    }
    return on == 1;
}

struct HeapCall {
    const bool locked = serialised();
    HeapCall() {
        if (locked) AcquireSRWLockExclusive(&g_heap_lock);
    }
    ~HeapCall() {
        if (locked) ReleaseSRWLockExclusive(&g_heap_lock);
    }
    HeapCall(const HeapCall&) = delete;
    HeapCall& operator=(const HeapCall&) = delete;
};

}  // namespace

extern "C" {

void* __wrap_malloc(std::size_t size) {
    HeapCall call;
    return __real_malloc(size);
}

void* __wrap_calloc(std::size_t count, std::size_t size) {
    HeapCall call;
    return __real_calloc(count, size);
}

void* __wrap_realloc(void* p, std::size_t size) {
    HeapCall call;
    return __real_realloc(p, size);
}

void __wrap_free(void* p) {
    HeapCall call;
    __real_free(p);
}

}  // extern "C"
