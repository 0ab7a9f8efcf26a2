// The wire's values: every kind the adapter hands a server comes back as it
// went, and a frame that is not one of ours is refused before anything is
// built from it.

#include "bridge/Wire.h"

#include "excel/Dispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace bridge {
namespace {

using excel::Variant;

// A bare object for the tests, which care about its identity alone: reads and calls give Empty,
// and puts are dropped.
class Object final : public excel::DispatchObject {
public:
    Variant get(std::string_view, const excel::Args&) override { return {}; }
    void put(std::string_view, const excel::Args&, const Variant&) override {}
    Variant call(std::string_view, const excel::Args&) override { return {}; }
};

// Handles of a table on either side, as the host and the client keep them.
struct Table {
    std::map<Handle, excel::DispatchPtr> objects;
    // The lambdas hold a pointer to this table, so the Handles must not outlive it.
    Handles handles() {
        Handles h;
        h.toHandle = [this](const excel::DispatchPtr& object) {
            // Nothing is erased, so handles run 7, 8, 9 and so on, clear of the 0 that means no
            // object. An object sent twice gets two handles.
            const auto handle = static_cast<Handle>(objects.size() + 7);
            objects[handle] = object;
            return handle;
        };
        // at() throws on an unknown handle, where operator[] would quietly add a null object.
        h.fromHandle = [this](Handle handle) { return objects.at(handle); };
        return h;
    }
};

// Sends the value as an Ok answer and reads it back, dropping the four length bytes that
// ReadAnswer does not expect.
Variant RoundTrip(const Variant& value, Table& table) {
    const auto frame = OkFrame(value, table.handles());
    const std::vector<std::uint8_t> body(frame.begin() + 4, frame.end());
    EXPECT_EQ(FrameLength(frame.data()), body.size());
    return ReadAnswer(body, table.handles());
}

TEST(Wire, EveryKindComesBackAsItWent) {
    // The cell at (1, 2) is not set, so a cell left as the array made it crosses too.
    excel::VariantArray block(2, 3);
    block.at(0, 0) = Variant("Код");
    block.at(0, 1) = Variant(std::int32_t{-7});
    block.at(0, 2) = Variant::date(45000.25);
    block.at(1, 0) = Variant::error(2042);
    block.at(1, 1) = Variant(true);
    // Among these are edge cases: the lowest Int32, which travels as unsigned, a text with a zero
    // byte inside, an array without cells, and a null object, which goes as handle 0.
    const Variant values[] = {Variant(),
                              Variant::null(),
                              Variant::omitted(),
                              Variant(true),
                              Variant(false),
                              Variant(std::uint8_t{200}),
                              Variant(std::int32_t{std::numeric_limits<std::int32_t>::min()}),
                              Variant(0.1 + 0.2),
                              Variant(-0.0),
                              Variant(std::numeric_limits<double>::max()),
                              Variant::date(46016.5),
                              Variant(""),
                              Variant("Склад 31.12.2025 \t\"x\""),
                              Variant(std::string("a\0b", 3)),
                              Variant::error(2007),
                              Variant(std::move(block)),
                              Variant(excel::VariantArray(0, 0)),
                              Variant(excel::DispatchPtr())};
    Table table;
    for (const Variant& value : values) {
        const Variant back = RoundTrip(value, table);
        EXPECT_EQ(back, value) << value;
        EXPECT_EQ(back.kind(), value.kind()) << value;
    }
    // -0.0 == 0.0 holds for doubles, so comparing values would miss a lost sign.
    EXPECT_TRUE(std::signbit(RoundTrip(Variant(-0.0), table).asDouble()));
}

// Follows one object from the host to the client and back as an argument, with a separate set of
// handles for each step.
TEST(Wire, ObjectsCrossAsHandles) {
    Table host, client;
    const auto object = std::make_shared<Object>();
    const auto frame = OkFrame(Variant(excel::DispatchPtr(object)), host.handles());
    ASSERT_EQ(host.objects.size(), 1u);
    // The client wraps the handle; passed back in a call, it is the host's object again.
    Handles wrap;
    // Carries the host's handle from wrap to unwrap, in the place of a client's table.
    Handle seen = 0;
    wrap.fromHandle = [&](Handle handle) {
        seen = handle;
        return excel::DispatchPtr(std::make_shared<Object>());
    };
    const Variant wrapped = ReadAnswer(std::vector<std::uint8_t>(frame.begin() + 4, frame.end()), wrap);
    EXPECT_EQ(seen, host.objects.begin()->first);
    Handles unwrap;
    unwrap.toHandle = [&](const excel::DispatchPtr&) { return seen; };
    // The target handle 3 is in no table. That is fine, because ReadRequest returns the target as
    // a number and looks up only objects among the values.
    const auto call = MemberFrame(Op::Call, 3, "Copy", {wrapped}, nullptr, unwrap);
    const Request request = ReadRequest(std::vector<std::uint8_t>(call.begin() + 4, call.end()), host.handles());
    EXPECT_EQ(request.op, Op::Call);
    EXPECT_EQ(request.handle, 3u);
    EXPECT_EQ(request.member, "Copy");
    ASSERT_EQ(request.args.size(), 1u);
    // Compares pointers: the argument must be the very object first sent, not the client's
    // wrapper.
    EXPECT_EQ(request.args[0].asObject(), object);
}

TEST(Wire, AFailureCarriesItsText) {
    const auto frame = FailedFrame("\"C:\\Книга.xlsx\" could not be found");
    try {
        // The empty Handles would throw if called; a failure holds only text, so they are not.
        ReadAnswer(std::vector<std::uint8_t>(frame.begin() + 4, frame.end()), Handles{});
        FAIL() << "no failure";
    } catch (const excel::DispatchError& failure) {
        EXPECT_STREQ(failure.what(), "\"C:\\Книга.xlsx\" could not be found");
    }
}

TEST(Wire, FramesThatAreNotOursAreRefused) {
    Table table;
    const auto put = MemberFrame(Op::Put, 1, "Value", {Variant(std::int32_t{1})}, nullptr, table.handles());
    const std::vector<std::uint8_t> good(put.begin() + 4, put.end());
    // Shows that the uncut body reads well, so the refusals of its cut copies come from the cuts.
    ASSERT_NO_THROW(ReadRequest(good, table.handles()));

    std::vector<std::vector<std::uint8_t>> bad;
    // Takes each proper prefix, from no bytes at all to all but the last. The body has 24 bytes: 1
    // op, 4 handle, 9 member, 4 count, 5 argument and 1 for the Empty value.
    for (std::size_t cut = 0; cut < good.size(); ++cut) bad.emplace_back(good.begin(), good.begin() + cut);
    bad.push_back(good);
    bad.back().push_back(0);  // bytes left over
    bad.push_back({0});       // no such request
    // 0 and 7 lie just outside the valid ops, 1 to 6.
    bad.push_back({7});
    // Reads as a Get on handle 1, member "x", with one argument whose kind byte is 99.
    bad.push_back({3, 1, 0, 0, 0, 1, 0, 0, 0, 'x', 1, 0, 0, 0, 99});  // a value of no kind
    // An array of 2^30 cells in a few bytes, and an array inside an array.
    bad.push_back({3, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 64, 0, 0, 0, 64});
    // The outer array is 1 x 1 and passes the size checks; the reader then stops at the second 10,
    // before the inner dimensions.
    bad.push_back({3, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1, 0, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0});
    for (const auto& body : bad) EXPECT_THROW(ReadRequest(body, table.handles()), WireError) << body.size();

    excel::VariantArray nested(1, 1);
    nested.at(0, 0) = Variant(excel::VariantArray(1, 1));
    // The writer refuses nesting too, so such a frame is not even built.
    EXPECT_THROW(OkFrame(Variant(std::move(nested)), table.handles()), WireError);

    // Little-endian, huge is 0x7fffffff, or 2147483647, above the limit of 268435456.
    const std::uint8_t empty[4] = {0, 0, 0, 0}, huge[4] = {0xff, 0xff, 0xff, 0x7f};
    EXPECT_THROW(FrameLength(empty), WireError);
    EXPECT_THROW(FrameLength(huge), WireError);
}

}  // namespace
}  // namespace bridge
