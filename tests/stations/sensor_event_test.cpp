#include "stations/sensor_event.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "services/services.h"

namespace ferrovanta::sensor_event_test {
namespace {

SensorEvent input(std::uint8_t n) { return SensorEvent{true, SensorEventSource::Hardware, 2, 1, n}; }

TEST(SensorEventChannel, CarriesEventsInOrderAndClosesWithItsLastSender) {
    auto [sender, receiver] = sensor_event_channel();
    std::optional<SensorEventSender> copy = sender;
    std::thread worker([s = std::move(sender)] {
        for (std::uint8_t n = 0; n < 3; ++n) EXPECT_TRUE(s.send(input(n)));
    });
    worker.join();
    for (std::uint8_t n = 0; n < 3; ++n) EXPECT_EQ(receiver.receive(), input(n));
    EXPECT_FALSE(receiver.try_receive());

    ASSERT_TRUE(copy->send(input(7)));
    copy.reset();  // the last sender: what was sent is still delivered, then the end
    EXPECT_EQ(receiver.receive(), input(7));
    EXPECT_FALSE(receiver.receive());
}

// A receiver that falls behind finds one event per input, with the input's
// last state, in the order of each input's first waiting change.
TEST(SensorEventChannel, AFloodCoalescesIntoTheLastStateOfEachInput) {
    auto [sender, receiver] = sensor_event_channel();
    std::vector<std::thread> floods;
    for (std::uint8_t module = 0; module < 4; ++module) {
        floods.emplace_back([s = sender, module] {
            for (int n = 0; n < 100000; ++n) {
                EXPECT_TRUE(s.send(SensorEvent{n % 2 == 1, SensorEventSource::Hardware, 0, module,
                                               static_cast<std::uint8_t>(n % 16)}));
            }
        });
    }
    for (auto& t : floods) t.join();
    EXPECT_EQ(receiver.waiting(), 64u);
    std::map<std::pair<int, int>, bool> last;
    while (auto e = receiver.try_receive()) last[{e->module, e->input}] = e->state;
    ASSERT_EQ(last.size(), 64u);
    // Input n last saw the change numbered 99984 + n: odd numbers are active.
    for (const auto& [at, state] : last) EXPECT_EQ(state, at.second % 2 == 1) << at.first << "." << at.second;

    // Another source or bus is another input; a taken input queues afresh.
    ASSERT_TRUE(sender.send(input(1)));
    ASSERT_TRUE(sender.send(SensorEvent{true, SensorEventSource::Simulated, 2, 1, 1}));
    ASSERT_TRUE(sender.send(SensorEvent{true, SensorEventSource::Hardware, 3, 1, 1}));
    ASSERT_TRUE(sender.send(SensorEvent{false, SensorEventSource::Hardware, 2, 1, 1}));
    EXPECT_EQ(receiver.try_receive(), (SensorEvent{false, SensorEventSource::Hardware, 2, 1, 1}));
    ASSERT_TRUE(sender.send(input(1)));
    EXPECT_EQ(receiver.try_receive(), (SensorEvent{true, SensorEventSource::Simulated, 2, 1, 1}));
    EXPECT_EQ(receiver.try_receive(), (SensorEvent{true, SensorEventSource::Hardware, 3, 1, 1}));
    EXPECT_EQ(receiver.try_receive(), input(1));
    EXPECT_FALSE(receiver.try_receive());
}

TEST(SensorEventChannel, SendingFailsOnceTheReceiverIsGone) {
    auto channel = sensor_event_channel();
    SensorEventSender sender = channel.first;
    { SensorEventReceiver gone = std::move(channel.second); }
    EXPECT_FALSE(sender.send(input(1)));
}

// Workers take their copy of the sender from the services they are given.
TEST(SensorEventChannel, TheServicesHandOutCopiesOfTheirSender) {
    auto [sender, receiver] = sensor_event_channel();
    Services with(nullptr, nullptr, {}, sender);
    Services without;
    EXPECT_FALSE(without.sensor_events());
    ASSERT_TRUE(with.sensor_events());
    ASSERT_TRUE(with.sensor_events()->send(input(3)));
    EXPECT_EQ(receiver.try_receive(), input(3));
}

}  // namespace
}  // namespace ferrovanta::sensor_event_test
