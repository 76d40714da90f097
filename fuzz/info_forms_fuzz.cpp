// The info-form readers: any answers file shown in each layout (PLQ, THP, THP2, generic)
// for a name taken from the input, merged with a questionnaire, and rewritten without the
// entry of that name.
#include "fuzz_support.h"
#include "voting/info_forms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t name_length = std::min<std::size_t>(data[1] % 26, size - 2);
  const std::string name = fuzz::as_text(data + 2, name_length);
  const std::string answers = fuzz::as_text(data + 2 + name_length, size - 2 - name_length);
  fuzz::fresh_session((data[0] & 8) != 0, "\r\r\r");
  voting::VotingConfig& c = voting::voting_config();
  c.answers_path = "ANSWERS.TXT";
  c.questionnaire_path = "PORCHLT.APP";
  c.answer_prefix = "A>";
  c.question_prefix = "Q>";
  c.line_prefix = "  ";
  c.form_block = static_cast<std::uint8_t>(data[0] % 3 + 1);
  platform::FakeFiles& files = fuzz::fakes().files;
  files.write_file("ANSWERS.TXT", answers);
  files.write_file("PORCHLT.APP", "Name: *\r\nCity: *\r\n@X0FWhy? *\r\n*\r\n");
  fuzz::surviving_the_end([&] {
    switch ((data[0] >> 4) % 4) {
      case 0:
        c.form_format = "PLQ";
        voting::show_own_form(name);
        break;
      case 1:
        c.form_format = "THP";
        c.header_mark = 218;
        c.skip_extra_token = true;
        c.header_lines = 2;
        voting::show_text_form(name);
        break;
      case 2:
        c.form_format = "THP2";
        voting::show_record_form(name);
        break;
      default:
        c.form_format = "TEXT";
        voting::show_text_form(name);
        break;
    }
    voting::remove_form_entry(name);
  });
  return 0;
}
