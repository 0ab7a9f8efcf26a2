#pragma once

// The wire between the COM test server under wine and the host process that
// answers its objects with a real spreadsheet engine. One TCP connection on
// the loopback; every message is a frame: a 4-byte length (little-endian),
// then the body.
//
//   client -> host   Hello(token)                 first, or the host hangs up
//                    NewApplication               -> the application object
//                    Get / Put / Call(handle, member, args[, value])
//                    Release(handle)              no answer
//   host -> client   Ok(value) | Failed(text)
//
// A value is its kind (excel::VariantKind as one byte), then: nothing for
// Empty, Null and Omitted; one byte for Bool and Byte; 4 bytes for Int32 and
// Error codes; 8 (an IEEE double) for Double and Date; length and UTF-8 for
// Text; a handle (4 bytes, 0 for no object) for Object; rows, columns and
// then the cells row by row for Array (cells are no arrays). Integers are
// little-endian. Objects stay on the host; the client holds their handles.

#include "excel/Variant.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

// A frame that does not read as the protocol says (cut short, an unknown
// kind, a size beyond the bounds): the peer is no client of ours, or broken.
class WireError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bounds a reader holds a peer to before it allocates anything.
inline constexpr std::uint32_t kMaxFrame = 256u << 20;
inline constexpr std::int32_t kMaxCells = 16 << 20;

enum class Op : std::uint8_t { Hello = 1, NewApplication, Get, Put, Call, Release };
enum class Status : std::uint8_t { Ok = 0, Failed = 1 };

using Handle = std::uint32_t;

// How objects cross: the host hands out handles for its objects, the client
// wraps handles in objects of its own. Either may throw.
struct Handles {
    std::function<Handle(const excel::DispatchPtr&)> toHandle;
    std::function<excel::DispatchPtr(Handle)> fromHandle;
};

class Writer {
public:
    void byte(std::uint8_t value) { bytes_.push_back(value); }
    void u32(std::uint32_t value);
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void f64(double value);
    void text(std::string_view value);
    void value(const excel::Variant& value, const Handles& handles);

    // The body as a frame, length first.
    std::vector<std::uint8_t> frame() const;
    const std::vector<std::uint8_t>& body() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& body) : bytes_(body) {}

    std::uint8_t byte();
    std::uint32_t u32();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    double f64();
    std::string text();
    excel::Variant value(const Handles& handles);
    bool atEnd() const { return offset_ == bytes_.size(); }

private:
    excel::Variant value(const Handles& handles, bool inArray);
    void need(std::size_t count) const;

    const std::vector<std::uint8_t>& bytes_;
    std::size_t offset_ = 0;
};

// A frame's length from its first 4 bytes, checked against kMaxFrame.
std::uint32_t FrameLength(const std::uint8_t header[4]);

// The request as it comes off the wire, for the host.
struct Request {
    Op op = Op::Hello;
    std::string token;  // Hello
    Handle handle = 0;  // Get, Put, Call, Release
    std::string member;
    excel::Args args;
    excel::Variant value;  // Put
};

std::vector<std::uint8_t> HelloFrame(std::string_view token);
std::vector<std::uint8_t> NewApplicationFrame();
std::vector<std::uint8_t> MemberFrame(Op op, Handle handle, std::string_view member, const excel::Args& args,
                                      const excel::Variant* value, const Handles& handles);
std::vector<std::uint8_t> ReleaseFrame(Handle handle);
Request ReadRequest(const std::vector<std::uint8_t>& body, const Handles& handles);

std::vector<std::uint8_t> OkFrame(const excel::Variant& value, const Handles& handles);
std::vector<std::uint8_t> FailedFrame(std::string_view text);
// The answer's value; a Failed answer throws excel::DispatchError with its text.
excel::Variant ReadAnswer(const std::vector<std::uint8_t>& body, const Handles& handles);

}  // namespace bridge
