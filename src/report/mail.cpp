/*
 * Builds the text of a support mail in the forms its routes need, and picks the route. The .eml
 * draft carries the body and the archive as Base64 lines, while the mailto: link carries
 * percent-encoded text and cuts the body to fit. The functions work only on their arguments and on
 * constants, so they share no state and need no order of calls.
 */
#include "report/mail.h"

#include "common/base64.h"
#include "common/utf.h"

std::string base64_lines(std::string_view bytes) {
  std::string encoded = base64_encode(bytes);
  std::string lines;
  // Room for the text plus one CR LF per full line: 100 bytes encode to 136 characters, so 136 + 2
  // = 138 are reserved, for lines of 76 and 60.
  lines.reserve(encoded.size() + encoded.size() / 76 * 2);
  for (size_t at = 0; at < encoded.size(); at += 76) {
    if (at) lines += "\r\n";
    lines.append(encoded, at, 76);
  }
  return lines;
}

std::string percent_encode(std::string_view text) {
  static const char* const HEX = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // The bytes must be unsigned: a negative char would index outside HEX. "é" in UTF-8 is C3 A9 and
  // comes out as "%C3%A9".
  for (unsigned char c : text) {
    bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~';
    if (kept) {
      out += char(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

std::string eml_draft(std::string_view subject, std::string_view body, std::string_view archive_name,
                      std::string_view archive_bytes) {
  const std::string boundary = EML_BOUNDARY;
  const std::string name(archive_name);
  std::string text;
  auto line = [&text](std::string_view content) {
    text += content;
    text += "\r\n";
  };
  // Makes Outlook open the file as a message still to be sent, not as a received one.
  line("X-Unsent: 1");
  line(std::string("To: ") + SUPPORT_ADDRESS);
  // Written as an encoded word, so that accented letters put no raw UTF-8 into the header.
  line("Subject: =?utf-8?B?" + base64_encode(subject) + "?=");
  line("MIME-Version: 1.0");
  line("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"");
  // The empty line ends the message's headers; each part below has its own headers, closed the
  // same way.
  line("");
  line("--" + boundary);
  line("Content-Type: text/plain; charset=utf-8");
  line("Content-Transfer-Encoding: base64");
  line("");
  // base64_lines leaves its last line without an ending, and line() adds it, so the next boundary
  // starts on a line of its own.
  if (!body.empty()) line(base64_lines(body));
  line("--" + boundary);
  line("Content-Type: application/zip; name=\"" + name + "\"");
  line("Content-Disposition: attachment; filename=\"" + name + "\"");
  line("Content-Transfer-Encoding: base64");
  line("");
  if (!archive_bytes.empty()) line(base64_lines(archive_bytes));
  line("--" + boundary + "--");
  return text;
}

std::string mailto_link(std::string_view subject, std::string_view body, std::string_view archive_path) {
  std::string head = std::string("mailto:") + SUPPORT_ADDRESS + "?subject=" + percent_encode(subject) + "&body=";
  std::string attach = archive_path.empty()
                           ? std::string()
                           : "Joignez le fichier " + std::string(archive_path) + " avant d'envoyer.\r\n\r\n";
  std::string link = head + percent_encode(attach);
  // The body, whole characters at a time, while the link stays within its limit.
  size_t at = 0;
  while (at < body.size()) {
    size_t next = at;
    utf::next(body, next);
    std::string piece = percent_encode(body.substr(at, next - at));
    // Measured after encoding, where one "é" takes six bytes: it goes in whole or not at all. The
    // loop stops at the first character that does not fit, even if a shorter one follows.
    if (link.size() + piece.size() > MAILTO_LIMIT) break;
    link += piece;
    at = next;
  }
  return link;
}

MailRoute mail_route(std::string_view prog_id, std::string_view app_user_model_id) {
  // The ProgId is tested before the AppUserModelID and decides alone when it matches. Prefixes are
  // enough, so "Outlook.URL.mailto.15" matches whatever its ending. Two empty strings lead to
  // mailto.
  if (prog_id.starts_with("Outlook.") || prog_id.starts_with("Thunderbird.")) return MailRoute::simple_mapi;
  if (app_user_model_id.starts_with("Microsoft.OutlookForWindows")) return MailRoute::outlook_draft;
  return MailRoute::mailto;
}
