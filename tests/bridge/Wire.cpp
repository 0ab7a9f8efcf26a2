/*
 * Turns requests, answers and the values inside them into frames of bytes and back. The frame
 * functions fill a Writer, whose frame() puts the length in front; FrameLength decodes that
 * length, and ReadRequest and ReadAnswer take the body without those four bytes. Writer::value and
 * Reader::value mirror each other, so a change to the order or size of a field has to be made in
 * both. Objects cross as numbers, through the caller's Handles.
 */
#include "Wire.h"

#include "excel/Dispatch.h"

#include <cstring>

namespace bridge {

using excel::Variant;
using excel::VariantKind;

// Shifting, rather than copying memory, fixes the byte order whatever the machine: 0x01020304 goes
// out as 04 03 02 01.
void Writer::u32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
}

void Writer::f64(double value) {
    std::uint64_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    // The bits are copied unchanged, so the sign of -0.0 survives. The low half goes first, as
    // Reader::f64 expects.
    std::memcpy(&bits, &value, sizeof bits);
    u32(static_cast<std::uint32_t>(bits));
    u32(static_cast<std::uint32_t>(bits >> 32));
}

void Writer::text(std::string_view value) {
    // Checked before the cast below, which would wrap a size beyond 32 bits to a small length.
    // Several texts can still add up to too much, so frame() checks the total.
    if (value.size() > kMaxFrame) throw WireError("a text too long for the wire");
    u32(static_cast<std::uint32_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
}

// The kind byte is written before the payload is known to be acceptable, so after a throw the
// buffer holds a partial value and the Writer has to be dropped.
void Writer::value(const Variant& value, const Handles& handles) {
    byte(static_cast<std::uint8_t>(value.kind()));
    switch (value.kind()) {
    case VariantKind::Empty:
    case VariantKind::Null:
    case VariantKind::Omitted: return;
    case VariantKind::Bool: byte(value.asBool() ? 1 : 0); return;
    case VariantKind::Byte: byte(value.asByte()); return;
    case VariantKind::Int32: i32(value.asInt32()); return;
    case VariantKind::Double: f64(value.asDouble()); return;
    case VariantKind::Date: f64(value.asDateSerial()); return;
    case VariantKind::Text: text(value.asText()); return;
    case VariantKind::Error: i32(value.asErrorCode()); return;
    // 0 is kept for no object, so toHandle is not asked about a null pointer and must not return 0
    // for a real object.
    case VariantKind::Object: u32(value.asObject() ? handles.toHandle(value.asObject()) : 0); return;
    case VariantKind::Array: {
        const excel::VariantArray& array = value.asArray();
        i32(array.rows());
        i32(array.columns());
        for (int row = 0; row < array.rows(); ++row)
            for (int column = 0; column < array.columns(); ++column) {
                const Variant& cell = array.at(row, column);
                if (cell.kind() == VariantKind::Array) throw WireError("an array inside an array");
                // The parameter hides the method of the same name, hence this->.
                this->value(cell, handles);
            }
        return;
    }
    }
    throw WireError("a value of an unknown kind");
}

// The length counts the body without its own four bytes: a Release body of 5 bytes gives a frame
// of 9, starting 05 00 00 00.
std::vector<std::uint8_t> Writer::frame() const {
    if (bytes_.size() > kMaxFrame) throw WireError("a message too long for the wire");
    Writer header;
    header.u32(static_cast<std::uint32_t>(bytes_.size()));
    std::vector<std::uint8_t> frame = header.bytes_;
    frame.insert(frame.end(), bytes_.begin(), bytes_.end());
    return frame;
}

void Reader::need(std::size_t count) const {
    // Subtracting avoids the overflow that offset_ + count could have. The difference cannot go
    // below zero, because offset_ moves forward only after a check here.
    if (bytes_.size() - offset_ < count) throw WireError("a message cut short");
}

std::uint8_t Reader::byte() {
    need(1);
    return bytes_[offset_++];
}

std::uint32_t Reader::u32() {
    need(4);
    std::uint32_t value = 0;
    // The cast comes before the shift: a plain byte would become a signed int, and 0x80 moved up
    // by 24 would reach its sign bit.
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes_[offset_++]) << (8 * i);
    return value;
}

double Reader::f64() {
    // Read in a statement of its own, since the operands of | have no fixed order of evaluation
    // and the low half must come first.
    const std::uint64_t low = u32();
    const std::uint64_t bits = low | (static_cast<std::uint64_t>(u32()) << 32);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string Reader::text() {
    const std::uint32_t length = u32();
    // The claimed length is held against the bytes really there before a string of that size is
    // built.
    need(length);
    std::string value(reinterpret_cast<const char*>(bytes_.data() + offset_), length);
    offset_ += length;
    return value;
}

Variant Reader::value(const Handles& handles) { return value(handles, false); }

// inArray is true for the cells of an array, which limits the recursion to one level.
Variant Reader::value(const Handles& handles, bool inArray) {
    const std::uint8_t kind = byte();
    switch (static_cast<VariantKind>(kind)) {
    case VariantKind::Empty: return Variant();
    case VariantKind::Null: return Variant::null();
    case VariantKind::Omitted: return Variant::omitted();
    case VariantKind::Bool: return Variant(byte() != 0);
    case VariantKind::Byte: return Variant(byte());
    case VariantKind::Int32: return Variant(i32());
    case VariantKind::Double: return Variant(f64());
    case VariantKind::Date: return Variant::date(f64());
    case VariantKind::Text: return Variant(text());
    case VariantKind::Error: return Variant::error(i32());
    case VariantKind::Object: {
        const Handle handle = u32();
        return Variant(handle == 0 ? excel::DispatchPtr() : handles.fromHandle(handle));
    }
    case VariantKind::Array: {
        if (inArray) throw WireError("an array inside an array");
        const std::int32_t rows = i32();
        const std::int32_t columns = i32();
        // Dividing avoids overflow in rows * columns. With 64 columns the limit is 16777216 / 64 =
        // 262144 rows. The test for zero columns keeps the division defined.
        if (rows < 0 || columns < 0 || (columns != 0 && rows > kMaxCells / columns))
            throw WireError("an array of " + std::to_string(rows) + " x " + std::to_string(columns) + " cells");
        // Every cell takes a byte at least: a short message cannot make a large array.
        need(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
        excel::VariantArray array(rows, columns);
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) array.at(row, column) = value(handles, true);
        return Variant(std::move(array));
    }
    }
    throw WireError("a value of unknown kind " + std::to_string(kind));
}

// Decodes as Reader::u32 does, but from the bare header, before there is a body. Zero is refused
// because a message has at least its op or status byte.
std::uint32_t FrameLength(const std::uint8_t header[4]) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(header[i]) << (8 * i);
    if (length == 0 || length > kMaxFrame) throw WireError("a message of " + std::to_string(length) + " bytes");
    return length;
}

std::vector<std::uint8_t> HelloFrame(std::string_view token) {
    Writer writer;
    writer.byte(static_cast<std::uint8_t>(Op::Hello));
    writer.text(token);
    return writer.frame();
}

std::vector<std::uint8_t> NewApplicationFrame() {
    Writer writer;
    writer.byte(static_cast<std::uint8_t>(Op::NewApplication));
    return writer.frame();
}

std::vector<std::uint8_t> MemberFrame(Op op, Handle handle, std::string_view member, const excel::Args& args,
                                      const Variant* value, const Handles& handles) {
    Writer writer;
    writer.byte(static_cast<std::uint8_t>(op));
    writer.u32(handle);
    writer.text(member);
    writer.u32(static_cast<std::uint32_t>(args.size()));
    for (const Variant& arg : args) writer.value(arg, handles);
    // A Put without a value sends Empty, since ReadRequest expects a value after the arguments of
    // each Put. For other ops the pointer is ignored.
    if (op == Op::Put) writer.value(value ? *value : Variant(), handles);
    return writer.frame();
}

std::vector<std::uint8_t> ReleaseFrame(Handle handle) {
    Writer writer;
    writer.byte(static_cast<std::uint8_t>(Op::Release));
    writer.u32(handle);
    return writer.frame();
}

Request ReadRequest(const std::vector<std::uint8_t>& body, const Handles& handles) {
    Reader reader(body);
    Request request;
    const std::uint8_t op = reader.byte();
    // The range check comes before the cast and relies on Op running without gaps from Hello (1)
    // to Release (6). An op added outside that range would be refused here.
    if (op < static_cast<std::uint8_t>(Op::Hello) || op > static_cast<std::uint8_t>(Op::Release))
        throw WireError("a request of unknown kind " + std::to_string(op));
    request.op = static_cast<Op>(op);
    switch (request.op) {
    case Op::Hello: request.token = reader.text(); break;
    case Op::NewApplication: break;
    case Op::Release: request.handle = reader.u32(); break;
    case Op::Get:
    case Op::Put:
    case Op::Call: {
        request.handle = reader.u32();
        request.member = reader.text();
        const std::uint32_t count = reader.u32();
        // 64 arguments pass and 65 throw, before any of them is read.
        if (count > 64) throw WireError("a call with " + std::to_string(count) + " arguments");
        for (std::uint32_t i = 0; i < count; ++i) request.args.push_back(reader.value(handles));
        if (request.op == Op::Put) request.value = reader.value(handles);
        break;
    }
    }
    // The fields must use up the body exactly; a remainder means the two sides disagree about the
    // layout.
    if (!reader.atEnd()) throw WireError("a request with bytes left over");
    return request;
}

std::vector<std::uint8_t> OkFrame(const Variant& value, const Handles& handles) {
    Writer writer;
    writer.byte(static_cast<std::uint8_t>(Status::Ok));
    writer.value(value, handles);
    return writer.frame();
}

std::vector<std::uint8_t> FailedFrame(std::string_view text) {
    Writer writer;
    writer.byte(static_cast<std::uint8_t>(Status::Failed));
    writer.text(text);
    return writer.frame();
}

Variant ReadAnswer(const std::vector<std::uint8_t>& body, const Handles& handles) {
    Reader reader(body);
    const std::uint8_t status = reader.byte();
    Variant value;
    if (status == static_cast<std::uint8_t>(Status::Ok)) value = reader.value(handles);
    else if (status == static_cast<std::uint8_t>(Status::Failed)) {
        std::string text = reader.text();
        // Checked here as well because the throw below skips the check at the end. A malformed
        // failure is thus a WireError, not a DispatchError.
        if (!reader.atEnd()) throw WireError("an answer with bytes left over");
        throw excel::DispatchError(text);
    } else throw WireError("an answer of unknown kind " + std::to_string(status));
    if (!reader.atEnd()) throw WireError("an answer with bytes left over");
    return value;
}

}  // namespace bridge
