#pragma once
// The one error type of the core and of every command. Its display text is
// what the user finally reads, so the prefixes are part of the interface.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace aw {

enum class ErrorKind : std::uint8_t { Win, Io, NotFound, Denied, Invalid, RequiresAdmin, Busy, Db };

// An I/O failure: either an operating-system error code with the system's
// message for it, or a plain message.
struct IoError {
    std::string message;
    std::optional<std::int32_t> os_code;

    // The system's message for `code` ("os error" form); trailing blanks trimmed.
    static IoError from_os(std::int32_t code);
    static IoError from_error_code(const std::error_code& ec);
    static IoError other(std::string message) { return {std::move(message), std::nullopt}; }

    // "<message> (os error <code>)" for an OS error, else the message.
    std::string text() const;
};

class CoreError {
public:
    static CoreError win(std::string text) { return {ErrorKind::Win, std::move(text)}; }
    static CoreError io(IoError e);
    static CoreError not_found(std::string text) { return {ErrorKind::NotFound, std::move(text)}; }
    static CoreError denied(std::string text) { return {ErrorKind::Denied, std::move(text)}; }
    static CoreError invalid(std::string text) { return {ErrorKind::Invalid, std::move(text)}; }
    static CoreError requires_admin(std::string text) { return {ErrorKind::RequiresAdmin, std::move(text)}; }
    static CoreError busy(std::string text) { return {ErrorKind::Busy, std::move(text)}; }
    static CoreError db(std::string text) { return {ErrorKind::Db, std::move(text)}; }

    ErrorKind kind() const noexcept { return kind_; }
    // The payload text (for Io, the I/O error's own text).
    const std::string& text() const noexcept { return text_; }
    // The underlying cause; only Io has one.
    const IoError* io_error() const noexcept { return io_ ? &*io_ : nullptr; }

    // What the user sees: the text behind the variant's prefix ("Win" has none).
    std::string display() const;

    friend bool operator==(const CoreError& a, const CoreError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_;
    }

private:
    CoreError(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    ErrorKind kind_;
    std::string text_;
    std::optional<IoError> io_;
};

template <class T>
using Result = std::expected<T, CoreError>;

// `return fail(CoreError::...)` reads better than std::unexpected at call sites.
inline std::unexpected<CoreError> fail(CoreError e) { return std::unexpected<CoreError>(std::move(e)); }

}  // namespace aw
