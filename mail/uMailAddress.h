// Mail addresses and header texts as they go on the wire, so that no value
// of a request or a record (a subject, an address, a placeholder's value, a
// file name) becomes a header or an SMTP command of its own: an address is
// one address, checked, and a header text holds no line break or control
// character. Free functions; safe across threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One mailbox: the address ("local@domain") and the name shown with it.
struct TMailAddress {
  std::string name, address;
};

// The one address `text` names, blanks around it ignored: "local@domain"
// or "Name <local@domain>" (the name may be quoted). The local part holds
// letters, digits and ! # $ % & ' * + - / = ? ^ _ ` { | } ~ . (or UTF-8);
// the domain letters, digits, "-" and "." (or UTF-8). nullopt for anything
// else: two addresses, a name without its address, a control character, a
// "<" or ">" inside, a ":" of a placeholder that stayed unresolved.
std::optional<TMailAddress> ParseMailAddress(std::string_view text);

// The addresses of a list, split at "," or ";" outside quotes and "<...>";
// blank items are passed over. Raises QvException "The mail address <item>
// is not one address" for the first item that is not one.
std::vector<TMailAddress> MailAddressList(std::string_view list);

// `text` for a header: as it is when it is printable ASCII, else as RFC 2047
// encoded words (UTF-8, "Q"), so that a line break, a control character or
// a letter beyond ASCII is written as its code. A `quoted` text (a name, a
// file name: the mail library puts it between quotes) is encoded also for a
// quote or a backslash, and its words are joined by blanks; a header's are
// joined by a folding line break.
std::string HeaderText(std::string_view text, bool quoted = false);

// The address as a "From" header: the address alone, or the name (quoted,
// or as encoded words) and the address in "<...>".
std::string SenderText(const TMailAddress& sender);

}  // namespace qv
