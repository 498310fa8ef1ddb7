// The console text of each result code, and of the codes without a text of
// their own, with and without a last system error.
#include <cstdint>
#include <string>
#include <vector>

#include "open_fixture.h"

namespace {

struct TextCase {
  uint32_t code;
  const char* text;
};

const TextCase kTexts[] = {
    {0x80004002u, "A requested interface was unavailable. hr=0x80004002"},
    {0x80004004u, "Operation aborted. hr=0x80004004"},
    {0x80004005u, "Unspecified failure. hr=0x80004005"},
    {0x8000000Bu, "An operation attempted to access data outside the valid range. hr=0x8000000b"},
    {0x8000000Du, "An illegal state change was requested. hr=0x8000000d"},
    {0x8000000Eu, "A method was called at an unexpected time. hr=0x8000000e"},
    {0x80040154u, "Needed class functionality is not installed and registered"},
    {0x80045003u, "Speech recognition does not support this (e.g. grammar) format. hr=0x80045003"},
    {0x8004500Au, "Speech recognition file must be Unicode. hr=0x8004500a"},
    {0x8004503Au, "The requested speech data was not found, e.g. Kinect language pack(s)."},
    {0x80070002u, "Cannot find the file specified. hr=0x80070002"},
    {0x80070005u, "General access denied error. hr=0x80070005"},
    {0x80070057u, "One or more internal arguments are invalid. hr=0x80070057"},
    {0x80070288u, "Hardware is unavailable, not connected or has failed"},
    // Not in the table: the internal-error text, the code in eight digits.
    {0x80004001u, "Internal error with hr=0x80004001"},
    {0x00000001u, "Internal error with hr=0x00000001"},
    {0x8007000Eu, "Internal error with hr=0x8007000e"},
};

class OpenPostHresult : public OpenFixture {};

TEST_F(OpenPostHresult, EachCodeHasItsText) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  for (const TextCase& c : kTexts) {
    SetLastError(0);
    console.clear();
    max_jit_tz_orvane_post_hresult(x, static_cast<HRESULT>(c.code));
    EXPECT_EQ(console, std::vector<std::string>{std::string("error: tz.orvane: ") + c.text});
  }
  console.clear();
  max_jit_tz_orvane_post_hresult(x, S_OK);
  EXPECT_TRUE(console.empty());
}

TEST_F(OpenPostHresult, InternalErrorCarriesTheLastSystemError) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);

  SetLastError(5);
  max_jit_tz_orvane_post_hresult(x, E_NOTIMPL);
  // A code with no system text still names the code.
  SetLastError(0x12345);
  max_jit_tz_orvane_post_hresult(x, E_NOTIMPL);
  // Codes of the table never look at the last error.
  SetLastError(5);
  max_jit_tz_orvane_post_hresult(x, E_ABORT);
  EXPECT_EQ(console, (std::vector<std::string>{
                         "error: tz.orvane: Internal error with hr=0x80004001 errorcode=0x5 Access is denied.\r\n",
                         "error: tz.orvane: Internal error with hr=0x80004001 errorcode=0x12345 ",
                         "error: tz.orvane: Operation aborted. hr=0x80004004"}));
  SetLastError(0);
}

}  // namespace
