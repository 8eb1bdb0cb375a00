#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "system_texts.hpp"

namespace aw::testing {

void expect_as_the_systems_table(const std::string& message, std::int32_t code) {
    // As the message table has it, final full stop included.
    wchar_t* buffer = nullptr;
    const DWORD len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                     nullptr);
    ASSERT_GT(len, 0u);
    std::wstring table(buffer, len);
    LocalFree(buffer);
    while (!table.empty() && (table.back() == L'\n' || table.back() == L'\r' || table.back() == L' ')) table.pop_back();
    ASSERT_FALSE(table.empty());
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(static_cast<unsigned char>(message.back()), static_cast<unsigned char>(table.back()))
        << "the text ends as the system gives it: " << message;
}

void expect_the_systems_folder_errors(const IoError& missing, const IoError& denied) {
    // The C runtime's errno stands for the Win32 code it was made from.
    EXPECT_EQ(missing.os_code, 3);
    EXPECT_EQ(missing.message, IoError::from_os(3).message);
    EXPECT_EQ(denied.os_code, 5);
    EXPECT_EQ(denied.message, IoError::from_os(5).message);
}

}  // namespace aw::testing
