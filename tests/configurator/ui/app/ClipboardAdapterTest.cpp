// The document's clipboard offers on QClipboard: formats as "application/x-" + name, data rendered
// only when read, and the offer released when the clipboard takes another.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "configurator/ui/app/ClipboardMimeData.h"
#include "configurator/ui/app/ConfiguratorUIServices.h"

namespace quarnel::test {
namespace {

TEST(ClipboardAdapterTest, OffersAreRenderedWhenReadAndReleasedWhenReplaced) {
  CConfiguratorUIServices services;
  auto offer = std::make_shared<CClipboardOffer>();
  offer->SetData("DescriptorX", {1, 2, 3});
  int rendered = 0;
  offer->SetProvider("DataX", [&](std::vector<BYTE>& bytes) {
    ++rendered;
    bytes = {9, 0, 7};
    return true;
  });
  bool released = false;
  offer->SetReleaseHandler([&] { released = true; });
  ASSERT_TRUE(services.SetClipboard(offer));
  EXPECT_EQ(rendered, 0);

  ASSERT_NE(QGuiApplication::clipboard()->mimeData(), nullptr);
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(),
            (QStringList{"application/x-DescriptorX", "application/x-DataX"}));
  auto data = services.GetClipboard();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->GetFormats(), (std::vector<std::string>{"DescriptorX", "DataX"}));
  std::vector<BYTE> bytes;
  ASSERT_TRUE(data->GetData("DataX", bytes));
  EXPECT_EQ(bytes, (std::vector<BYTE>{9, 0, 7}));
  EXPECT_EQ(rendered, 1);
  EXPECT_FALSE(data->GetData("Other", bytes));
  EXPECT_FALSE(released);

  ASSERT_TRUE(services.SetClipboard(std::make_shared<CClipboardOffer>()));
  EXPECT_TRUE(released);
}

}  // namespace
}  // namespace quarnel::test
