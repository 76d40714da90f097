// Telnet on the caller's line and the character-set step beside it: the option state
// machine, commands and subnegotiations out of the input, 255 doubled on output.
#include "platform/telnet.h"

#include "platform/ascii.h"

namespace platform {

using namespace telnet;

namespace {

void put3(std::string& out, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  out.push_back(static_cast<char>(a));
  out.push_back(static_cast<char>(b));
  out.push_back(static_cast<char>(c));
}

}  // namespace

void TelnetFilter::start(std::string& out) {
  put3(out, kIac, kWill, kOptEcho);
  put3(out, kIac, kWill, kOptSga);
  put3(out, kIac, kDo, kOptSga);
  put3(out, kIac, kDo, kOptTtype);
  put3(out, kIac, kDo, kOptNaws);
  term().terminal_type_awaited = true;
}

void TelnetFilter::escape(std::string_view in, std::string& out) {
  // Whole runs between the 255s, which a display rarely holds.
  for (std::size_t at = 0;;) {
    const std::size_t iac = in.find(static_cast<char>(kIac), at);
    if (iac == std::string_view::npos) {
      out.append(in.substr(at));
      return;
    }
    out.append(in.substr(at, iac + 1 - at));
    out.push_back(static_cast<char>(kIac));
    at = iac + 1;
  }
}

void TelnetFilter::receive(std::string_view in, std::string& data, std::string& replies) {
  for (char ch : in) {
    const std::uint8_t b = static_cast<std::uint8_t>(ch);
    switch (state_) {
      case State::kData:
        if (b == kIac)
          state_ = State::kIac;
        else
          data.push_back(ch);
        break;
      case State::kIac:
        if (b == kIac) {
          data.push_back(ch);  // IAC IAC is one 255
          state_ = State::kData;
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          sub_.clear();
          sub_dropped_ = false;
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // NOP, GA, AYT, a stray SE ...: nothing for the door
        }
        break;
      case State::kOption:
        option(verb_, b, replies);
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIac) {
          state_ = State::kSubIac;
        } else if (sub_.size() < kMaxSubnegotiation) {
          sub_.push_back(ch);
        } else {
          sub_.clear();
          state_ = State::kData;
          data.push_back(ch);
        }
        break;
      case State::kSubIac:
        if (b == kSe) {
          end_subnegotiation(replies);
          state_ = State::kData;
        } else if (b == kIac) {
          if (sub_.size() < kMaxSubnegotiation) sub_.push_back(ch);
          state_ = State::kSub;
        } else {
          // IAC and anything else inside a subnegotiation: the peer is confused; the
          // subnegotiation ends here and the command is read as one.
          sub_.clear();
          state_ = State::kIac;
          receive(std::string_view(&ch, 1), data, replies);
        }
        break;
    }
  }
}

void TelnetFilter::option(std::uint8_t verb, std::uint8_t opt, std::string& replies) {
  const bool ours = opt == kOptEcho || opt == kOptSga;                        // the door WILL these
  const bool theirs = opt == kOptSga || opt == kOptTtype || opt == kOptNaws;  // DO these
  auto refuse_once = [&](std::uint8_t answer) {
    std::uint8_t& bits = refused_[opt / 8];
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << (opt % 8));
    if (bits & bit) return;  // answered already: no negotiation loop
    bits |= bit;
    put3(replies, kIac, answer, opt);
  };
  switch (verb) {
    case kDo:
      if (!ours) refuse_once(kWont);
      break;
    case kDont:
      // Echo or go-ahead suppression turned down: acknowledged once; the door goes on.
      if (ours) refuse_once(kWont);
      break;
    case kWill:
      if (!theirs) {
        refuse_once(kDont);
      } else if (opt == kOptTtype && !ttype_requested_) {
        ttype_requested_ = true;
        replies.push_back(static_cast<char>(kIac));
        replies.push_back(static_cast<char>(kSb));
        replies.push_back(static_cast<char>(kOptTtype));
        replies.push_back(static_cast<char>(kTtypeSend));
        replies.push_back(static_cast<char>(kIac));
        replies.push_back(static_cast<char>(kSe));
      }
      break;
    default:
      // WONT: a refusal of what the door asked, or news of an option that is off anyway.
      if (opt == kOptTtype) term().terminal_type_awaited = false;
      break;
  }
}

void TelnetFilter::end_subnegotiation(std::string& /*replies*/) {
  if (sub_.empty()) return;
  CallerTerminal& t = term();
  const std::uint8_t opt = static_cast<std::uint8_t>(sub_[0]);
  if (opt == kOptTtype && sub_.size() >= 2 && static_cast<std::uint8_t>(sub_[1]) == kTtypeIs) {
    std::string name;
    for (std::size_t i = 2; i < sub_.size() && name.size() < 40; ++i) {
      const char c = sub_[i];
      if (c > ' ' && c < 127) name.push_back(c);  // printable only: it may be shown or logged
    }
    t.terminal_type = name;
    t.terminal_type_awaited = false;
    // The type may decide the character set; a terminal of one's own is its owner's to set.
    if (terminal_ == nullptr) choose_caller_charset();
  } else if (opt == kOptNaws && sub_.size() == 5) {
    auto u16 = [&](int at) {
      return static_cast<std::uint8_t>(sub_[at]) * 256 + static_cast<std::uint8_t>(sub_[at + 1]);
    };
    t.columns = u16(1);
    t.rows = u16(3);
  }
  sub_.clear();
}

std::string LineCodec::start() {
  std::string out;
  if (telnet_on_) telnet_.start(out);
  return out;
}

void LineCodec::decode(std::string_view raw, std::string& keys, std::string& replies) {
  if (!telnet_on_) {
    charset_.feed(raw, keys);
    return;
  }
  scratch_.clear();
  telnet_.receive(raw, scratch_, replies);
  charset_.feed(scratch_, keys);
}

void LineCodec::encode(std::string_view cp437, std::string& out) {
  if (!telnet_on_) {
    encode_for_caller(cp437, out);
    return;
  }
  // A CP437 terminal that needs no home after a clear takes the bytes as they are: escaped
  // straight from them, without the copy a conversion goes through.
  const CallerTerminal& t = caller_terminal();
  if (t.charset == Charset::kCp437 && !t.clear_homes) {
    TelnetFilter::escape(cp437, out);
    return;
  }
  scratch_.clear();
  encode_for_caller(cp437, scratch_);
  TelnetFilter::escape(scratch_, out);
}

bool telnet_choice(std::string_view setting, bool is_tcp_socket) {
  // Every back-end asks here once its line is known: the character-set layer keeps the kind.
  caller_terminal().line_is_socket = is_tcp_socket;
  if (equal_without_case(setting, "on")) return true;
  if (equal_without_case(setting, "off")) return false;
  return is_tcp_socket && line_rules().telnet_on_tcp;
}

}  // namespace platform
