// What a host sees of the control besides its methods: the drawing (a white
// rectangle with its inscribed ellipse, nothing outside it), persistence of
// the version 0x00010000 and the extent, the modal About box, and the
// property page.
#include "control_wine.h"

namespace wine_tests {
namespace {

using Embedding = ControlWine;

TEST_P(Embedding, DrawsAWhiteRectangleWithItsEllipseAndOnlyThere) {
  InstallAndRegister();
  const RunResult drawn = Container({"draw"});
  EXPECT_EQ(drawn.out,
            "draw 0x00000000 corner=white left=black top=black centre=white outside=808080\n"
            "icon aspect 0x8004006B\n")  // DV_E_DVASPECT
      << drawn.err;
}

TEST_P(Embedding, PersistsItsVersionAndExtentInStreamsAndPropertyBags) {
  InstallAndRegister();
  const RunResult persisted = Container({"persist"});
  EXPECT_EQ(persisted.out,
            "dirty after SetExtent yes\n"
            // 0x00010000, then 5000 by 2500 (HIMETRIC), then no stock properties.
            "stream save 0x00000000 size 16 max 16 bytes 0000010088130000c409000000000000\n"
            "dirty after Save no\n"
            "stream load 0x00000000 extent 5000x2500\n"
            "short stream load 0x80004005\n"
            "bag save 0x00000000 _ExtentX=5000 _ExtentY=2500 _StockProps=0 _Version=65536\n"
            // A value that is no number keeps what was there.
            "bag load 0x00000000 extent 1234x2500\n")
      << persisted.err;
}

TEST_P(Embedding, AboutBoxIsModalAndShowsTheControlsLine) {
  InstallAndRegister();
  const RunResult about = Container({"about"}, 60s);
  EXPECT_EQ(about.status, 0) << about.out << about.err;
  // The client area is the dialog's 260 by 55 units.
  EXPECT_NE(about.out.find("about 0x00000000 caption \"About Tarvox Control\" client "), std::string::npos)
      << about.out;
  EXPECT_NE(
      about.out.find("style modal=1 sysmenu=1 [Static 100 icon] [Static 101 \"Tarvox Control, Version 1.0\"] "
                     "[Button 1 \"OK\"]\nreturned after close yes\n"),
      std::string::npos)
      << about.out;
  const std::size_t client = about.out.find(" client ");
  const std::size_t units = about.out.find(" units ");
  ASSERT_NE(client, std::string::npos);
  ASSERT_NE(units, std::string::npos);
  EXPECT_EQ(about.out.substr(client + 8, about.out.find(' ', client + 8) - client - 8),
            about.out.substr(units + 7, about.out.find(' ', units + 7) - units - 7));
}

TEST_P(Embedding, PropertyPageIsTheGeneralPageWithItsOneLine) {
  InstallAndRegister();
  const RunResult page = Container({"proppage"});
  EXPECT_EQ(
      page.out,
      "pages 0x00000000 count 1 {210C4BBC-7EB8-4873-B11A-66E0E1908732}\n"
      "page created 0x00000000\n"
      "page info 0x00000000 title \"General\" size positive\n"
      "page active 0x00000000 [#32770 0 \"\"] [Static 201 \"TODO: Place controls to manipulate properties "
      "of Tarvox Control on this dialog.\"]\n"
      "dirty no apply 0x00000000\n")
      << page.err;
}

INSTANTIATE_TEST_SUITE_P(Windows, Embedding, ::testing::Values("win32", "win64"), ArchName);

}  // namespace
}  // namespace wine_tests
