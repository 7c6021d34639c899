#include "stations/sensor_event.h"

#include <gtest/gtest.h>

#include <thread>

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
