#pragma once
// A virtual transmitter and the session's stack over the real engine, detected: what a
// read of the site history runs on in the window and the command line.
#include "detection.h"
#include "loggerengine.h"
#include "recordingfeedback.h"
#include "virtualtransmitter.h"

#include <gtest/gtest.h>

namespace quentry::test {

struct TSessionRig
{
    TSessionRig(const emulator::TEmulatorConfig& c, TProtokoll protocol) : transmitter(c)
    {
        const QString port = transmitter.start();
        EXPECT_FALSE(port.isEmpty());
        engine.SetFeedback(&feedback);
        device.SetComEngine(&engine);
        reader.SetOstraDevice(&device);
        reader.SetLoopInterval(0);
        engine.SetProtokoll(protocol);
        EXPECT_TRUE(engine.OpenComByName(port));
        engine.SetTime_ByteGap(0);
        found = detection.Detect(protocol) == TDetection::TOutcome::Found;
    }
    ~TSessionRig()
    {
        reader.SetOstraDevice(nullptr);
        engine.CloseCom(true);
    }

    emulator::TVirtualTransmitter transmitter;
    TCOMEngine engine;
    TOstraDevice device;
    TLOGGEREngine reader;
    TRecordingFeedback feedback;
    TDeviceAccess access{engine, device, feedback};
    TLoggerSettings settings{access};
    TDetection detection{access, settings, reader};
    bool found = false;
};

} // namespace quentry::test
