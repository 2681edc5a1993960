// A link's settings as typed values and the words they are written in: the tokens both ways,
// the visit record's fields written once from the settings and read back, and the engine's
// adapter and IrDA variant as one choice.
#include "comengine.h"
#include "settingsfile.h"
#include "visitlink.h"

#include <gtest/gtest.h>

using namespace quentry;

TEST(VisitLink, TheLinkIsWrittenOnceInTheRecordsWordsAndReadBack)
{
    const struct
    {
        TLinkSettings link;
        const char* protocol;
        const char* adapter;
        const char* via; // the network link the adapter field names
    } cases[] = {
        {{"ttyUSB0", prt_HART, ach_None}, "hart", "none", ""},
        {{"COM3", prt_MODE3, ach_Usb}, "fast", "usb", ""},
        {{"/dev/pts/7", prt_MODE3, ach_IrDARs232}, "fast", "irda-rs232", ""},
        {{" hart-ip://gw.site:5094 ", prt_HART, ach_None}, "hart", "none via hart-ip://gw.site:5094", "hart-ip://gw.site:5094"},
        {{"rfc2217://ds:2217", prt_MODE3, ach_IrDATambo}, "fast", "irda-tambo via rfc2217://ds:2217", "rfc2217://ds:2217"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adapter);
        TVisitStart v;
        SetVisitLink(v, c.link);
        EXPECT_EQ(v.protocol, QLatin1String(c.protocol));
        EXPECT_EQ(v.adapter, QLatin1String(c.adapter));
        EXPECT_EQ(ProtocolFromToken(v.protocol), c.link.protocol);
        EXPECT_EQ(VisitAdapterOf(v.adapter), c.link.adapter);
        EXPECT_EQ(VisitLinkOf(v.adapter), QLatin1String(c.via));
    }
    // Only the words themselves: anything else is no protocol or adapter.
    for (const char* word : {"HART", "mode3", "", " fast"}) EXPECT_FALSE(ProtocolFromToken(QLatin1String(word))) << word;
    for (const char* word : {"USB", "usb via x", "irda", "modem"}) EXPECT_FALSE(AdapterFromToken(QLatin1String(word))) << word;
    EXPECT_FALSE(VisitAdapterOf(QStringLiteral("old.img"))) << "an import's adapter field names a file";
}

TEST(VisitLink, TheEnginesAdapterAndIrDAVariantAreOneChoice)
{
    for (int code = 0; code < kAdapterChoices; ++code) {
        SCOPED_TRACE(code);
        TCOMEngine engine;
        engine.SetPortName(QStringLiteral("ttyUSB1"));
        engine.SetProtokoll(code ? prt_MODE3 : prt_HART);
        ApplyAdapterCode(engine, code);
        EXPECT_EQ(AdapterCodeOf(engine), code);
        const TLinkSettings link = LinkSettingsOf(engine);
        EXPECT_EQ(link, (TLinkSettings{QStringLiteral("ttyUSB1"), code ? prt_MODE3 : prt_HART, TAdapterChoice(code)}));
        EXPECT_EQ(engine.Adapter(), AdapterTypeOf(link.adapter));
        EXPECT_EQ(engine.IrDAAdapterType, IrDATypeOf(link.adapter));
    }
    EXPECT_EQ(AdapterChoiceOf(7), ach_None) << "a code beyond the list is no adapter";
}
