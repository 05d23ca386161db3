// The event queue and device naming, without a display.
#include "platform/dinput.h"
#include "platform/input.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>

// Checks the order, capacity and time limit of the event queue, and how device names are cleaned
// and made unique. Each queue test starts from a zeroed queue on the heap, pushes events with
// made-up stamps in seconds and microseconds, and pops them on the same thread, so no result
// depends on a real clock. The naming test passes its set of taken names through a callback and
// adds each result itself.
static std::unique_ptr<EventQueue> new_queue()
{
    return std::make_unique<EventQueue>(EventQueue{});
}

// The stamps go in as 5, 3 and 4 seconds and must come out in that order; a queue sorted by stamp
// would give the release before its press.
TEST(EventQueue, FirstInFirstOutWhateverTheStamps)
{
    auto q = new_queue();
    ASSERT_TRUE(kora_event_queue_push_at(q.get(), 0x1010, 1, 5, 0));
    ASSERT_TRUE(kora_event_queue_push_at(q.get(), 0x1010, 0, 3, 0));  // stamped earlier
    ASSERT_TRUE(kora_event_queue_push_at(q.get(), 'q', 1, 4, 500));
    int code, pressed, s, us;
    ASSERT_TRUE(kora_event_queue_pop_timed(q.get(), &code, &pressed, &s, &us));
    EXPECT_EQ(code, 0x1010);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(s, 5);
    ASSERT_TRUE(kora_event_queue_pop_timed(q.get(), &code, &pressed, &s, &us));
    EXPECT_EQ(code, 0x1010);
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(s, 3);
    ASSERT_TRUE(kora_event_queue_pop(q.get(), &code, &pressed));
    EXPECT_EQ(code, 'q');
    EXPECT_FALSE(kora_event_queue_pop(q.get(), &code, &pressed));
}

TEST(EventQueue, FullQueueDropsPressesButTakesReleases)
{
    auto q = new_queue();
    for (int i = 0; i < EVENT_QUEUE_LIMIT; i++)
        ASSERT_TRUE(kora_event_queue_push_at(q.get(), 0x1000 + i, 1, i, 0));
    // The loop used codes 0x1000 to 0x10FF, so 0x1100 is a new key, refused for lack of room and
    // not as a repeat.
    EXPECT_FALSE(kora_event_queue_push_at(q.get(), 0x1100, 1, 999, 0)) << "257th press lost";
    EXPECT_FALSE(kora_event_queue_push_at(q.get(), 'x', 1, 999, 0));
    EXPECT_TRUE(kora_event_queue_push_at(q.get(), 0x1000, 0, 1000, 0)) << "release kept";
    // This release has no press in the queue, yet it is taken too: what counts is that it is a
    // release.
    EXPECT_TRUE(kora_event_queue_push_at(q.get(), KEY_CODE_MOUSE_LEFT, 0, 1001, 0));
    int code, pressed;
    for (int i = 0; i < EVENT_QUEUE_LIMIT; i++) {
        ASSERT_TRUE(kora_event_queue_pop(q.get(), &code, &pressed));
        ASSERT_EQ(code, 0x1000 + i);
        ASSERT_EQ(pressed, 1);
    }
    ASSERT_TRUE(kora_event_queue_pop(q.get(), &code, &pressed));
    EXPECT_EQ(code, 0x1000);
    EXPECT_EQ(pressed, 0);
    ASSERT_TRUE(kora_event_queue_pop(q.get(), &code, &pressed));
    EXPECT_EQ(code, KEY_CODE_MOUSE_LEFT);
    EXPECT_EQ(pressed, 0);
    EXPECT_FALSE(kora_event_queue_pop(q.get(), &code, &pressed));
}

TEST(EventQueue, WrapsAroundTheRing)
{
    auto q = new_queue();
    int code, pressed;
    // Two events go in and out per round, so 6 * EVENT_QUEUE_ROOM pass through with at most two
    // waiting. The round number serves as the code, so a stale slot would show.
    for (int round = 0; round < 3 * EVENT_QUEUE_ROOM; round++) {
        ASSERT_TRUE(kora_event_queue_push_at(q.get(), round, 1, 0, 0));
        ASSERT_TRUE(kora_event_queue_push_at(q.get(), round, 0, 0, 0));
        ASSERT_TRUE(kora_event_queue_pop(q.get(), &code, &pressed));
        ASSERT_EQ(code, round);
        ASSERT_TRUE(kora_event_queue_pop(q.get(), &code, &pressed));
        ASSERT_EQ(pressed, 0);
    }
    EXPECT_EQ(q->count, 0);
}

TEST(EventQueue, LaterStampBlocksUntilItsTime)
{
    auto q = new_queue();
    kora_event_queue_push_at(q.get(), 1, 1, 10, 500000);
    kora_event_queue_push_at(q.get(), 2, 1, 10, 0);  // earlier, but behind it
    int code, pressed;
    EXPECT_FALSE(kora_event_queue_pop_until(q.get(), &code, &pressed, 10, 499999));
    // Seconds are compared first: 9 s 999999 us is before 10 s 500000 us although its microseconds
    // are larger.
    EXPECT_FALSE(kora_event_queue_pop_until(q.get(), &code, &pressed, 9, 999999));
    // The limit is inclusive: an event stamped exactly at it is due.
    ASSERT_TRUE(kora_event_queue_pop_until(q.get(), &code, &pressed, 10, 500000));
    EXPECT_EQ(code, 1);
    ASSERT_TRUE(kora_event_queue_pop_until(q.get(), &code, &pressed, 10, 500000));
    EXPECT_EQ(code, 2);
    EXPECT_FALSE(kora_event_queue_pop_until(q.get(), &code, &pressed, 99, 0));
}

// Returns nonzero for a name already taken; ctx is the test's std::set.
static int in_set(const char *name, void *ctx)
{
    return ((std::set<std::string> *)ctx)->count(name) != 0;
}

TEST(DeviceNames, StrippedUniqueAndCut)
{
    std::set<std::string> taken;
    char out[64];
    kora_dinput_device_name("Joystick 1", in_set, &taken, out);
    EXPECT_STREQ(out, "Joystick1");
    // Without this insert the callback would report the name as free, and the next call would have
    // no clash to resolve.
    taken.insert(out);
    // The clash is judged after stripping: blank and dot gone, this is Joystick1 again.
    kora_dinput_device_name("Joy.stick 1", in_set, &taken, out);
    EXPECT_STREQ(out, "Joystick1#2");
    taken.insert(out);
    kora_dinput_device_name("Joystick1", in_set, &taken, out);
    EXPECT_STREQ(out, "Joystick1#3");

    // Hardware names may be long; a device name stays within the 63
    // characters that a binding name can carry, suffix included.
    std::string long_name(100, 'x');
    kora_dinput_device_name(long_name.c_str(), in_set, &taken, out);
    EXPECT_EQ(std::string(out), std::string(63, 'x'));
    taken.insert(out);
    // The base gives way to the suffix: 61 characters plus the two of "#2" make 63, which with the
    // terminator fills out.
    kora_dinput_device_name(long_name.c_str(), in_set, &taken, out);
    EXPECT_EQ(std::string(out), std::string(61, 'x') + "#2");
}
