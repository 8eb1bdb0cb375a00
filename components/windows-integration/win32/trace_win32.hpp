#pragma once
// The view of an EVENT_RECORD that the capture reads (Windows build only).
#include <windows.h>
#include <evntcons.h>

#include "aw/win/etw.hpp"

namespace aw::win {

EventRecordView view_of_event_record(const EVENT_RECORD& record);

}  // namespace aw::win
