// The running-light module driven directly, with the stand-in host's
// helper objects as real COM objects in this process.

#include "KavrelBrisolt.h"
#include "StandInHost.h"
#include "clsKavrelPlugIn.h"
#include "error.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>

using Microsoft::WRL::ComPtr;

namespace {

// The low word of each code is the run-time error number, in decimal 9, 91, 424 and 6; the tests
// check the matching texts as well.
constexpr HRESULT subscriptOutOfRange = static_cast<HRESULT>(0x800A0009);
constexpr HRESULT objectNotSet = static_cast<HRESULT>(0x800A005B);
constexpr HRESULT objectRequired = static_cast<HRESULT>(0x800A01A8);
constexpr HRESULT overflow = static_cast<HRESULT>(0x800A0006);

// Gives each test a cleared module state and a new plug-in already initialised with a recording
// host. state_ is the record of that first helper; a later Init with another helper has a record
// of its own.
class SendStep : public testing::Test {
protected:
    static void SetUpTestSuite() { testing_support::registerHostTypeLibrary(); }

    void SetUp() override {
        KavrelBrisolt::state.reset();
        ASSERT_HR(S_OK, plugin::clsKavrelPlugIn::createInstance(IID_PPV_ARGS(&plugin_)));
        state_ = initWithNewHelper();
    }
    void TearDown() override { KavrelBrisolt::state.reset(); }

    // Init through the plug-in class, as the host does.
    std::shared_ptr<host::HostState> initWithNewHelper() {
        // The record is shared with the helper, so a test can read the calls after this function's
        // own pointer to the helper is gone.
        auto state = std::make_shared<host::HostState>();
        ComPtr<IDispatch> helper;
        EXPECT_HR(S_OK, host::createHelper(state).As(&helper));
        init(helper.Get());
        return state;
    }
    void init(IDispatch* helper) {
        platform::unique_bstr title(L"Test host"), file(L"Brisolt.dll");
        // Init takes its arguments by reference and so needs variables to point at. These two only
        // borrow the strings, which title and file still own.
        BSTR titleText = title.get(), fileText = file.get();
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_HR(S_OK, plugin_->Init(&titleText, &fileText, &helper, &result));
        EXPECT_EQ(VARIANT_TRUE, result);
    }

    void setColumn(int step, std::array<std::int32_t, 4> cells) {
        // Channels count from 1 and cells from 0, so channel 4 takes cells[3].
        for (int channel = 1; channel <= 4; ++channel) KavrelBrisolt::state.channelStatus(step, channel) = cells[channel - 1];
    }

    // The error sendStep raised, or S_OK.
    static platform::Error sendFailure(std::int16_t step) {
        // S_OK stands for a step that went through, so a test expecting an error code also fails
        // when nothing was raised.
        try {
            KavrelBrisolt::sendStep(step);
        } catch (const platform::Error& error) {
            return error;
        }
        return platform::Error(S_OK, L"");
    }

    ComPtr<IKavrelPlugin> plugin_;
    std::shared_ptr<host::HostState> state_;
};

// The sixteen calls of one step: per row MyStream, UserInteraction,
// MyStream, SetChannel(channel, value by reference, True).
void expectStepCalls(const std::vector<host::RecordedCall>& calls, LONG firstChannel,
                     const std::array<LONG, 4>& levels) {
    // Must be an ASSERT: the loop below indexes up to calls[15] and would read past the end of a
    // shorter list.
    ASSERT_EQ(16u, calls.size());
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE("row " + std::to_string(row + 1));
        // Each row owns four consecutive calls; row index 2, for example, owns calls 8 to 11.
        const auto& stream1 = calls[row * 4];
        const auto& interaction = calls[row * 4 + 1];
        const auto& stream2 = calls[row * 4 + 2];
        const auto& set = calls[row * 4 + 3];
        for (const auto* stream : {&stream1, &stream2}) {
            EXPECT_EQ(L"MyStream", stream->member);
            EXPECT_EQ(DISPATCH_PROPERTYGET, stream->flags);
            EXPECT_TRUE(stream->types.empty());
        }
        EXPECT_EQ(L"UserInteraction", interaction.member);
        EXPECT_EQ(DISPATCH_METHOD, interaction.flags);
        EXPECT_TRUE(interaction.types.empty());
        EXPECT_EQ(L"SetChannel", set.member);
        EXPECT_EQ(DISPATCH_METHOD, set.flags);
        // The level has to arrive by reference and the channel by value. The last argument is a
        // Boolean whose True is recorded as -1.
        EXPECT_EQ((std::vector<VARTYPE>{VT_I4, VT_I4 | VT_BYREF, VT_BOOL}), set.types);
        // Channels follow on from the start address: with 10, row index 3 goes to channel 13.
        EXPECT_EQ((std::vector<LONG>{firstChannel + row, levels[row], -1}), set.values);
    }
}

// One column of codes and the levels expected from it: code 0 gives 0, 1 gives 128 and 2 gives
// 255.
struct StepCase {
    const char* name;
    std::array<std::int32_t, 4> cells;
    std::array<LONG, 4> levels;
    std::int32_t startAddress;
    std::int16_t step;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class SendStepPatterns : public SendStep, public testing::WithParamInterface<StepCase> {};

TEST_P(SendStepPatterns, SendsSixteenCallsWithTheColumnsLevels) {
    const StepCase& c = GetParam();
    KavrelBrisolt::state.startAddress = c.startAddress;
    setColumn(c.step, c.cells);
    // Column 2 when column 1 is under test, otherwise column 1, so the column being sent is not
    // overwritten.
    setColumn(c.step == 1 ? 2 : 1, {2, 2, 2, 2});  // a neighbour that must not leak in

    KavrelBrisolt::sendStep(c.step);

    expectStepCalls(state_->calls, c.startAddress, c.levels);
    // The stand-in host outputs channels 1..512 only; channel 0 it ignores.
    for (int row = 0; row < 4; ++row) {
        const int channel = c.startAddress + row;
        if (channel >= 1) {
            EXPECT_EQ(c.levels[row], state_->levels[channel]) << channel;
        }
    }
    // Only a start address of 0 puts a row on channel 0, and only its first row, hence exactly one
    // ignored channel.
    EXPECT_EQ(c.startAddress == 0 ? 1 : 0, state_->ignoredChannels);
}

// Steps 1 and 60 are the first and last valid columns. The names become part of the test names, so
// they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Columns, SendStepPatterns,
    testing::Values(StepCase{"MixedAt10", {2, 1, 0, 2}, {255, 128, 0, 255}, 10, 7},
                    StepCase{"MixedAt0", {2, 1, 0, 2}, {255, 128, 0, 255}, 0, 7},
                    StepCase{"AllOffStillSendsZeros", {0, 0, 0, 0}, {0, 0, 0, 0}, 10, 1},
                    StepCase{"AllFullLastColumn", {2, 2, 2, 2}, {255, 255, 255, 255}, 0, 60},
                    StepCase{"AllHalfFirstColumn", {1, 1, 1, 1}, {128, 128, 128, 128}, 10, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendStep, UnknownCodeRepeatsThePreviousRowsValueAndStartsAtZero) {
    // Row 1 has an unknown code and nothing before it, so 0 is sent; 2 gives 255; -1 is unknown
    // and repeats 255; 1 gives 128.
    setColumn(5, {7, 2, -1, 1});
    KavrelBrisolt::sendStep(5);
    expectStepCalls(state_->calls, 0, {0, 255, 255, 128});
}

TEST_F(SendStep, StepOutsideTheColumnsFailsBeforeAnyHostCall) {
    // 0 and 61 lie just outside the valid range of 1 to 60; 32767 is the largest step the
    // parameter type can hold.
    for (std::int16_t step : {std::int16_t(0), std::int16_t(61), std::int16_t(-1), std::int16_t(32767)}) {
        SCOPED_TRACE(step);
        const platform::Error error = sendFailure(step);
        EXPECT_HR(subscriptOutOfRange, error.code());
        EXPECT_EQ(L"Subscript out of range", error.text());
        EXPECT_TRUE(state_->calls.empty());
    }
}

TEST_F(SendStep, SecondInitSendsThroughTheNewHelperOnly) {
    auto second = initWithNewHelper();
    setColumn(3, {2, 1, 0, 2});
    KavrelBrisolt::sendStep(3);
    // state_ still belongs to the first helper, so its empty list shows that the old link is no
    // longer used.
    EXPECT_TRUE(state_->calls.empty());
    expectStepCalls(second->calls, 0, {255, 128, 0, 255});
}

TEST_F(SendStep, EmptyHelperIsAcceptedByInitAndFailsTheStep) {
    // Init itself must report success with a null helper; the error appears only when a step needs
    // the object.
    init(nullptr);
    const platform::Error error = sendFailure(1);
    EXPECT_HR(objectNotSet, error.code());
    EXPECT_EQ(L"Object variable or With block variable not set", error.text());
}

TEST_F(SendStep, StreamThatIsNoObjectFailsAtTheFirstCall) {
    struct Case {
        host::StreamAnswer answer;
        HRESULT code;
        const wchar_t* text;
    };
    for (const Case& c : {Case{host::StreamAnswer::Nothing, objectNotSet,
                               L"Object variable or With block variable not set"},
                          Case{host::StreamAnswer::Number, objectRequired, L"Object required"}}) {
        // Cleared for each case, so the count of 1 below covers this case's MyStream call alone.
        // That call is recorded even though its answer is unusable.
        state_->clearCalls();
        state_->streamAnswer = c.answer;
        const platform::Error error = sendFailure(1);
        EXPECT_HR(c.code, error.code());
        EXPECT_EQ(c.text, error.text());
        EXPECT_EQ(1u, state_->calls.size());
    }
}

TEST_F(SendStep, FailingHostCallEndsTheStepThereWithItsOwnError) {
    KavrelBrisolt::state.startAddress = 1;
    setColumn(9, {2, 2, 2, 2});
    for (int k = 1; k <= 16; ++k) {
        SCOPED_TRACE("failing call " + std::to_string(k));
        state_->clearCalls();
        // Without this, levels left by the previous round would look like rows sent in this one.
        state_->levels.fill(0);
        state_->failAt = k;
        // A different code and text for each k, so an error kept from an earlier round or replaced
        // by a general one would not match.
        state_->failCode = static_cast<HRESULT>(0x80040200 + k);
        state_->failText = L"refused call " + std::to_wstring(k);

        const platform::Error error = sendFailure(9);

        EXPECT_HR(state_->failCode, error.code());
        EXPECT_EQ(state_->failText, error.text());
        EXPECT_EQ(static_cast<size_t>(k), state_->calls.size());
        // A row counts only if its fourth call succeeded: k = 4 fails in the first SetChannel and
        // gives 0, k = 5 gives 1, and k = 16 gives 3.
        const int rowsSent = (k - 1) / 4;  // rows whose SetChannel went through
        for (int row = 0; row < 4; ++row) EXPECT_EQ(row < rowsSent ? 255 : 0, state_->levels[row + 1]) << row;
    }
}

TEST_F(SendStep, ChannelNumberBeyondThe32BitRangeOverflows) {
    // The first row's channel, INT_MAX + 0, still fits in 32 bits; the second row's, INT_MAX + 1,
    // does not.
    KavrelBrisolt::state.startAddress = INT_MAX;
    const platform::Error error = sendFailure(1);
    EXPECT_HR(overflow, error.code());
    EXPECT_EQ(L"Overflow", error.text());
    // Row 1 went out on channel 2147483647; row 2 stopped before SetChannel.
    ASSERT_EQ(6u, state_->calls.size());
    // Six calls are four for row 1 and two for row 2, so index 3 is row 1's SetChannel. Row 2 ends
    // after UserInteraction, before its second MyStream.
    const host::RecordedCall& set = state_->calls[3];
    ASSERT_EQ(L"SetChannel", set.member);
    ASSERT_EQ((std::vector<VARTYPE>{VT_I4, VT_I4 | VT_BYREF, VT_BOOL}), set.types);
    EXPECT_EQ(INT_MAX, set.values[0]);
    EXPECT_EQ(L"MyStream", state_->calls[4].member);
    EXPECT_EQ(L"UserInteraction", state_->calls[5].member);
    EXPECT_EQ(1, state_->ignoredChannels);
}

}  // namespace
