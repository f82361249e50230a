// XMP packets merged from and split into a JPEG's extension segments (see
// xmppacket.h).
#include "imaging/io/xmppacket.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string_view>

#include "imaging/io/jpegmarkers.h"
#include "imaging/model/hashstream.h"

namespace ie {

namespace {

constexpr std::string_view kRDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kXMPNote = "http://ns.adobe.com/xmp/note/";
constexpr size_t kStandardHeader = sizeof kIEXMPStandardName;     // 29
constexpr size_t kExtensionName = sizeof kIEXMPExtensionName;     // 35
constexpr size_t kExtensionHeader = kExtensionName + 32 + 4 + 4;  // 75

// --- The tokenizer -----------------------------------------------------------------------

// An attribute of a start tag: Begin is the white space before its name,
// End is past its closing quote; the value lies in [ValueBegin, ValueEnd).
struct TAttr {
  std::string Name;
  size_t Begin = 0, End = 0, ValueBegin = 0, ValueEnd = 0;
};

// An element: its start tag [Begin, NameEnd ... TagEnd), its end tag
// [CloseBegin, End) (an empty-element tag: CloseBegin == End == TagEnd).
struct TElement {
  std::string Name;
  std::vector<TAttr> Attrs;
  // The namespace declarations its start tag makes: prefix ("" for the
  // default namespace) and the index of the attribute, sorted by prefix.
  std::vector<std::pair<std::string, size_t>> Decls;
  size_t Begin = 0, NameEnd = 0, TagEnd = 0, CloseBegin = 0, End = 0;
  int Parent = -1;
  std::vector<int> Children;
  bool Empty = false;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameChar(char c) {
  return !IsSpace(c) && c != '<' && c != '>' && c != '/' && c != '=' && c != '"' && c != '\'' && c != '!' && c != '?' &&
         c != '&';
}

// A name of at most one colon, neither first nor last.
bool GoodName(const std::string& N) {
  if (N.empty() || N.front() == ':' || N.back() == ':') return false;
  return std::count(N.begin(), N.end(), ':') <= 1;
}

// The prefix an attribute named Name declares ("" for xmlns itself), or
// false when it declares none.
bool DeclaredPrefix(const std::string& Name, std::string& Prefix) {
  if (Name == "xmlns") {
    Prefix.clear();
    return true;
  }
  if (Name.rfind("xmlns:", 0) == 0) {
    Prefix = Name.substr(6);
    return true;
  }
  return false;
}

// Deeper nesting than a packet has makes the reader give up (a name is
// looked up through the element's ancestors).
constexpr size_t kMaxDepth = 256;

// The elements of X in document order (element 0 the root); false when X is
// not a document this reader takes: one root element, tags balanced,
// attributes quoted and not repeated, comments, processing instructions and
// CDATA sections closed, no DOCTYPE, nothing but white space beside the
// root.
bool Parse(const std::string& X, std::vector<TElement>& Out) {
  Out.clear();
  std::vector<int> open;
  bool rootDone = false;
  size_t i = X.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a byte order mark
  const size_t n = X.size();
  auto startsAt = [&](size_t At, std::string_view S) { return X.compare(At, S.size(), S) == 0; };
  while (i < n) {
    if (X[i] != '<') {
      const size_t lt = X.find('<', i);
      const size_t stop = lt == std::string::npos ? n : lt;
      if (open.empty())
        for (size_t k = i; k < stop; ++k)
          if (!IsSpace(X[k])) return false;
      i = stop;
      continue;
    }
    if (startsAt(i, "<?")) {
      const size_t e = X.find("?>", i + 2);
      if (e == std::string::npos) return false;
      i = e + 2;
      continue;
    }
    if (startsAt(i, "<!--")) {
      const size_t e = X.find("-->", i + 4);
      if (e == std::string::npos) return false;
      i = e + 3;
      continue;
    }
    if (startsAt(i, "<![CDATA[")) {
      if (open.empty()) return false;
      const size_t e = X.find("]]>", i + 9);
      if (e == std::string::npos) return false;
      i = e + 3;
      continue;
    }
    if (startsAt(i, "<!")) return false;  // a DOCTYPE or a declaration
    if (startsAt(i, "</")) {
      size_t k = i + 2;
      while (k < n && IsNameChar(X[k])) ++k;
      const std::string name = X.substr(i + 2, k - i - 2);
      while (k < n && IsSpace(X[k])) ++k;
      if (k >= n || X[k] != '>' || open.empty() || Out[static_cast<size_t>(open.back())].Name != name) return false;
      TElement& e = Out[static_cast<size_t>(open.back())];
      e.CloseBegin = i;
      e.End = k + 1;
      open.pop_back();
      if (open.empty()) rootDone = true;
      i = k + 1;
      continue;
    }
    // A start tag or an empty-element tag.
    if (open.empty() && rootDone) return false;
    if (open.size() >= kMaxDepth) return false;
    TElement e;
    e.Begin = i;
    std::set<std::string> names;
    size_t k = i + 1;
    while (k < n && IsNameChar(X[k])) ++k;
    e.Name = X.substr(i + 1, k - i - 1);
    e.NameEnd = k;
    if (!GoodName(e.Name)) return false;
    for (;;) {
      const size_t space = k;
      while (k < n && IsSpace(X[k])) ++k;
      if (k >= n) return false;
      if (X[k] == '>' || (X[k] == '/' && k + 1 < n && X[k + 1] == '>')) {
        e.Empty = X[k] == '/';
        k += e.Empty ? 2 : 1;
        break;
      }
      if (k == space) return false;  // attributes are apart
      TAttr a;
      a.Begin = space;
      const size_t nameAt = k;
      while (k < n && IsNameChar(X[k])) ++k;
      a.Name = X.substr(nameAt, k - nameAt);
      if (!GoodName(a.Name)) return false;
      if (!names.insert(a.Name).second) return false;
      while (k < n && IsSpace(X[k])) ++k;
      if (k >= n || X[k] != '=') return false;
      ++k;
      while (k < n && IsSpace(X[k])) ++k;
      if (k >= n || (X[k] != '"' && X[k] != '\'')) return false;
      const char quote = X[k];
      const size_t close = X.find(quote, k + 1);
      if (close == std::string::npos) return false;
      if (std::memchr(X.data() + k + 1, '<', close - k - 1) != nullptr) return false;
      a.ValueBegin = k + 1;
      a.ValueEnd = close;
      k = close + 1;
      a.End = k;
      e.Attrs.push_back(std::move(a));
    }
    e.TagEnd = k;
    std::string declared;
    for (size_t a = 0; a < e.Attrs.size(); ++a)
      if (DeclaredPrefix(e.Attrs[a].Name, declared)) e.Decls.emplace_back(declared, a);
    std::sort(e.Decls.begin(), e.Decls.end());
    e.Parent = open.empty() ? -1 : open.back();
    const int index = static_cast<int>(Out.size());
    if (e.Parent >= 0) Out[static_cast<size_t>(e.Parent)].Children.push_back(index);
    if (e.Empty) {
      e.CloseBegin = e.End = k;
      if (open.empty()) rootDone = true;
    }
    const bool empty = e.Empty;
    Out.push_back(std::move(e));
    if (!empty) open.push_back(index);
    i = k;
  }
  return open.empty() && rootDone;
}

// --- Names --------------------------------------------------------------------------------

std::string_view PrefixOf(std::string_view Name) {
  const size_t c = Name.find(':');
  return c == std::string_view::npos ? std::string_view() : Name.substr(0, c);
}
std::string_view LocalOf(std::string_view Name) {
  const size_t c = Name.find(':');
  return c == std::string_view::npos ? Name : Name.substr(c + 1);
}

// An attribute's text without the white space before it.
std::string Trimmed(std::string S) {
  size_t b = 0;
  while (b < S.size() && IsSpace(S[b])) ++b;
  return S.substr(b);
}

// The document with its elements, and namespaces resolved as written (a
// namespace name is compared as it stands between its quotes).
struct TDoc {
  const std::string& X;
  std::vector<TElement> E;

  std::string_view Value(const TAttr& A) const {
    return std::string_view(X).substr(A.ValueBegin, A.ValueEnd - A.ValueBegin);
  }
  // The namespace Prefix stands for at element I ("" prefix: the default
  // namespace); false when none is declared.
  bool Namespace(int I, std::string_view Prefix, std::string_view& Uri) const {
    if (Prefix == "xml") {
      Uri = "http://www.w3.org/XML/1998/namespace";
      return true;
    }
    // (Each element's declarations are sorted by prefix: a look-up costs
    // the depth times a search, whatever the number of attributes.)
    for (int at = I; at >= 0; at = E[static_cast<size_t>(at)].Parent) {
      const TElement& e = E[static_cast<size_t>(at)];
      const auto d = std::lower_bound(e.Decls.begin(), e.Decls.end(), Prefix,
                                      [](const std::pair<std::string, size_t>& D, std::string_view P) {
                                        return std::string_view(D.first) < P;
                                      });
      if (d != e.Decls.end() && d->first == Prefix) {
        Uri = Value(e.Attrs[d->second]);
        return true;
      }
    }
    return false;
  }
  bool ElementIs(int I, std::string_view Ns, std::string_view Local) const {
    const std::string& name = E[static_cast<size_t>(I)].Name;
    std::string_view uri;
    return LocalOf(name) == Local && Namespace(I, PrefixOf(name), uri) && uri == Ns;
  }
  // An attribute of element I in Ns named Local (an attribute without a
  // prefix is in no namespace).
  bool AttrIs(int I, const TAttr& A, std::string_view Ns, std::string_view Local) const {
    const std::string_view prefix = PrefixOf(A.Name);
    std::string_view uri;
    return !prefix.empty() && prefix != "xmlns" && LocalOf(A.Name) == Local && Namespace(I, prefix, uri) && uri == Ns;
  }
  // Whether element I's attribute is a property: not a declaration, nor of
  // RDF's or XML's own.
  bool IsPropertyAttr(int I, const TAttr& A) const {
    std::string declared;
    if (DeclaredPrefix(A.Name, declared)) return false;
    const std::string_view prefix = PrefixOf(A.Name);
    std::string_view uri;
    if (prefix.empty() || prefix == "xml" || !Namespace(I, prefix, uri)) return false;
    return uri != kRDF;
  }
  // The first rdf:RDF element in document order that is the root or a child
  // of the root (x:xmpmeta), -1 for none.
  int RDF() const {
    for (int i = 0; i < static_cast<int>(E.size()); ++i) {
      const int parent = E[static_cast<size_t>(i)].Parent;
      if ((parent < 0 || E[static_cast<size_t>(parent)].Parent < 0) && ElementIs(i, kRDF, "RDF")) return i;
    }
    return -1;
  }
  // The namespace declarations in force at element I for the prefixes in
  // Used that its own start tag does not declare, as attributes to add to
  // it (" xmlns:p=\"...\"" with the quote they were written with). Only the
  // prefixes used: an element copied out of its packet needs no more, and
  // a packet of many declarations is not copied once per element.
  std::string Inherited(int I, const std::set<std::string>& Used) const {
    const TElement& self = E[static_cast<size_t>(I)];
    std::string out;
    for (const std::string& prefix : Used) {
      if (std::binary_search(self.Decls.begin(), self.Decls.end(), std::pair<std::string, size_t>(prefix, 0),
                             [](const auto& A, const auto& B) { return A.first < B.first; }))
        continue;
      for (int at = self.Parent; at >= 0; at = E[static_cast<size_t>(at)].Parent) {
        const TElement& e = E[static_cast<size_t>(at)];
        const auto d = std::lower_bound(e.Decls.begin(), e.Decls.end(), prefix,
                                        [](const std::pair<std::string, size_t>& D, const std::string& P) {
                                          return D.first < P;
                                        });
        if (d != e.Decls.end() && d->first == prefix) {
          const TAttr& a = e.Attrs[d->second];
          out += ' ';
          out += Trimmed(X.substr(a.Begin, a.End - a.Begin));
          break;
        }
      }
    }
    return out;
  }
  // The last element of element I's subtree (elements are in document
  // order, so the subtree is I to it).
  int LastOf(int I) const {
    while (!E[static_cast<size_t>(I)].Children.empty()) I = E[static_cast<size_t>(I)].Children.back();
    return I;
  }
  // The prefixes the names of elements From to To (a range of subtrees) and
  // their attributes use, into Used ("" for none: the default namespace;
  // not xml and xmlns, which are no declared prefixes).
  void UsedPrefixes(int From, int To, std::set<std::string>& Used) const {
    auto add = [&](std::string_view Name, bool Element) {
      const std::string_view p = PrefixOf(Name);
      if (p == "xml" || p == "xmlns" || Name == "xmlns") return;
      if (!p.empty() || Element) Used.emplace(p);
    };
    for (int k = From; k <= To; ++k) {
      add(E[static_cast<size_t>(k)].Name, true);
      for (const TAttr& a : E[static_cast<size_t>(k)].Attrs) add(a.Name, false);
    }
  }
  // The prefixes one attribute's name uses.
  static void UsedPrefixes(const TAttr& A, std::set<std::string>& Used) {
    const std::string_view p = PrefixOf(A.Name);
    if (!p.empty() && p != "xml" && p != "xmlns") Used.emplace(p);
  }
  // The xml:lang in force at element I (its own or an ancestor's) as an
  // attribute to add to a copy of it (" xml:lang=\"...\""); empty for none.
  std::string Lang(int I) const {
    for (int at = I; at >= 0; at = E[static_cast<size_t>(at)].Parent)
      for (const TAttr& a : E[static_cast<size_t>(at)].Attrs)
        if (a.Name == "xml:lang") return " " + Trimmed(X.substr(a.Begin, a.End - a.Begin));
    return {};
  }
  // Whether element I's start tag has an xml:lang of its own.
  bool HasOwnLang(int I) const {
    const auto& attrs = E[static_cast<size_t>(I)].Attrs;
    return std::any_of(attrs.begin(), attrs.end(), [](const TAttr& a) { return a.Name == "xml:lang"; });
  }
};

// One edit of a packet: [At, At + Length) becomes With.
struct TEdit {
  size_t At, Length;
  std::string With;
};

// X with Edits made, which do not overlap (at one place an insertion goes
// before a removal), in one pass.
std::string Apply(const std::string& X, std::vector<TEdit> Edits) {
  std::stable_sort(Edits.begin(), Edits.end(),
                   [](const TEdit& a, const TEdit& b) { return a.At < b.At || (a.At == b.At && a.Length < b.Length); });
  std::string out;
  out.reserve(X.size());
  size_t at = 0;
  for (const TEdit& e : Edits) {
    if (e.At < at) continue;  // (never: the edits are made apart)
    out.append(X, at, e.At - at);
    out += e.With;
    at = e.At + e.Length;
  }
  out.append(X, at, std::string::npos);
  return out;
}

bool IsGUID(std::string_view G) {
  return G.size() == 32 &&
         std::all_of(G.begin(), G.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::string_view TrimView(std::string_view S) {
  while (!S.empty() && IsSpace(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsSpace(S.back())) S.remove_suffix(1);
  return S;
}

uint32_t Be32(const uint8_t* P) {
  return (uint32_t{P[0]} << 24) | (uint32_t{P[1]} << 16) | (uint32_t{P[2]} << 8) | uint32_t{P[3]};
}

// The MD5 of Data as 32 upper-case hex digits; empty when it cannot be
// computed.
std::string MD5Hex(const std::string& Data) {
  try {
    TIEHashStream hash(IE_CALG_MD5, false);
    if (!Data.empty()) hash.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    std::string hex = hash.GetHash();
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return IsGUID(hex) ? hex : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

bool IEIsXMPExtensionChunk(const uint8_t* Data, int64_t Length) {
  return Data != nullptr && Length >= static_cast<int64_t>(kExtensionHeader) &&
         std::memcmp(Data, kIEXMPExtensionName, kExtensionName) == 0;
}

std::string IEXMPChunkGUID(const uint8_t* Data, int64_t Length) {
  if (!IEIsXMPExtensionChunk(Data, Length)) return {};
  return std::string(reinterpret_cast<const char*>(Data) + kExtensionName, 32);
}

std::string IEXMPGUIDKept(const std::vector<std::vector<uint8_t>>& Payloads) {
  if (Payloads.size() != 1 || Payloads[0].size() < kStandardHeader ||
      std::memcmp(Payloads[0].data(), kIEXMPStandardName, kStandardHeader) != 0)
    return {};
  return IEXMPExtensionGUID(std::string(Payloads[0].begin() + kStandardHeader, Payloads[0].end()));
}

std::string IEXMPExtensionGUID(const std::string& Packet) {
  TDoc d{Packet, {}};
  if (Packet.empty() || !Parse(Packet, d.E)) return {};
  const int rdf = d.RDF();
  if (rdf < 0) return {};
  // A property of a top-level description, as an attribute or an element.
  for (int c : d.E[static_cast<size_t>(rdf)].Children) {
    if (!d.ElementIs(c, kRDF, "Description")) continue;
    for (const TAttr& a : d.E[static_cast<size_t>(c)].Attrs)
      if (d.AttrIs(c, a, kXMPNote, "HasExtendedXMP")) {
        const std::string_view v = TrimView(d.Value(a));
        return IsGUID(v) ? std::string(v) : std::string();
      }
    for (int p : d.E[static_cast<size_t>(c)].Children) {
      const TElement& e = d.E[static_cast<size_t>(p)];
      if (!e.Empty && e.Children.empty() && d.ElementIs(p, kXMPNote, "HasExtendedXMP")) {
        const std::string_view v = TrimView(std::string_view(Packet).substr(e.TagEnd, e.CloseBegin - e.TagEnd));
        return IsGUID(v) ? std::string(v) : std::string();
      }
    }
  }
  return {};
}

std::string IEXMPExtendedPacket(const TIEMarkerList& Markers, const std::string& GUID) {
  if (!IsGUID(GUID)) return {};
  struct TChunk {
    uint64_t Offset, Length;
    const uint8_t* Data;
  };
  std::vector<TChunk> chunks;
  uint64_t full = 0;
  for (int32_t i = 0; i < Markers.Count(); ++i) {
    const uint8_t* p = Markers.GetMarkerData(i);
    const int64_t length = Markers.GetMarkerLength(i);
    if (Markers.GetMarkerType(i) != 0xE1 || !IEIsXMPExtensionChunk(p, length)) continue;
    if (std::memcmp(p + kExtensionName, GUID.data(), 32) != 0) continue;
    const uint64_t f = Be32(p + kExtensionName + 32), offset = Be32(p + kExtensionName + 36);
    const uint64_t n = static_cast<uint64_t>(length) - kExtensionHeader;
    if (chunks.empty())
      full = f;
    else if (f != full)
      return {};
    if (n == 0 || offset > full || n > full - offset) return {};
    chunks.push_back({offset, n, p + kExtensionHeader});
  }
  if (chunks.empty() || full == 0) return {};
  std::sort(chunks.begin(), chunks.end(), [](const TChunk& a, const TChunk& b) { return a.Offset < b.Offset; });
  uint64_t at = 0;
  for (const TChunk& c : chunks) {
    if (c.Offset != at) return {};  // a gap or an overlap
    at += c.Length;
  }
  if (at != full) return {};
  std::string out;
  out.reserve(static_cast<size_t>(full));
  for (const TChunk& c : chunks) out.append(reinterpret_cast<const char*>(c.Data), static_cast<size_t>(c.Length));
  return out;
}

std::string IEXMPWithExtension(const std::string& Packet, const std::string& Extended) {
  TDoc main{Packet, {}}, ext{Extended, {}};
  if (!Parse(Packet, main.E) || !Parse(Extended, ext.E)) return Packet;
  const int mainRDF = main.RDF(), extRDF = ext.RDF();
  if (mainRDF < 0 || extRDF < 0 || main.E[static_cast<size_t>(mainRDF)].Empty) return Packet;
  std::string moved;
  const std::string lang = ext.Lang(extRDF);  // what the descriptions inherit
  for (int c : ext.E[static_cast<size_t>(extRDF)].Children) {
    if (!ext.ElementIs(c, kRDF, "Description")) return Packet;
    const TElement& e = ext.E[static_cast<size_t>(c)];
    std::set<std::string> used;
    ext.UsedPrefixes(c, ext.LastOf(c), used);
    moved.append(Extended, e.Begin, e.NameEnd - e.Begin);
    moved += ext.Inherited(c, used);
    if (!ext.HasOwnLang(c)) moved += lang;
    moved.append(Extended, e.NameEnd, e.End - e.NameEnd);
  }
  if (moved.empty()) return Packet;
  const size_t at = main.E[static_cast<size_t>(mainRDF)].CloseBegin;
  std::string out = Packet.substr(0, at) + moved + Packet.substr(at);
  std::vector<TElement> check;
  return Parse(out, check) ? out : Packet;
}

std::string IEXMPMergedFromMarkers(const std::string& Packet, const TIEMarkerList& Markers) {
  // (Most saves hold no extension: the packet is not read for them.)
  bool chunks = false;
  for (int32_t i = 0; i < Markers.Count() && !chunks; ++i)
    chunks = Markers.GetMarkerType(i) == 0xE1 && IEIsXMPExtensionChunk(Markers.GetMarkerData(i), Markers.GetMarkerLength(i));
  if (!chunks) return Packet;
  const std::string guid = IEXMPExtensionGUID(Packet);
  if (guid.empty()) return Packet;
  const std::string extended = IEXMPExtendedPacket(Markers, guid);
  return extended.empty() ? Packet : IEXMPWithExtension(Packet, extended);
}

std::vector<std::vector<uint8_t>> IEXMPJpegPayloads(const std::string& Packet, std::string* Refusal) {
  std::vector<std::vector<uint8_t>> out;
  if (Packet.empty()) return out;
  auto payload = [](const char* Name, size_t NameSize, const std::string& Body) {
    std::vector<uint8_t> p(NameSize + Body.size());
    std::memcpy(p.data(), Name, NameSize);
    if (!Body.empty()) std::memcpy(p.data() + NameSize, Body.data(), Body.size());
    return p;
  };
  constexpr size_t kRoom = static_cast<size_t>(IEMaxMarkerPayload) - kStandardHeader;
  if (Packet.size() <= kRoom) {
    out.push_back(payload(kIEXMPStandardName, kStandardHeader, Packet));
    return out;
  }
  const std::string size = "The XMP packet (" + std::to_string(Packet.size()) +
                           " bytes) does not fit a JPEG segment (65533 bytes) and cannot be split into a standard "
                           "and an extended packet: ";
  auto refuse = [&](const std::string& Why) {
    if (Refusal != nullptr) *Refusal = size + Why;
    return std::vector<std::vector<uint8_t>>{};
  };
  TDoc d{Packet, {}};
  if (!Parse(Packet, d.E)) return refuse("it is not XML this writer reads");
  const int rdf = d.RDF();
  if (rdf < 0) return refuse("it holds no RDF");

  // What may move: the properties of each top-level description, as
  // attributes or as elements (never xmpNote:HasExtendedXMP), an element
  // with the white space, comments and processing instructions before it
  // (they go with it); and where the packet names an extension now. The
  // parts of one description stand together, in its order.
  struct TPart {
    int Description;
    bool Attribute;
    size_t Begin, End;
    int Element;  // the property element, -1 for an attribute
    const TAttr* Attr;
  };
  // Whether [From, To) holds only white space, comments and processing
  // instructions.
  auto onlyMarkup = [&](size_t From, size_t To) {
    for (size_t k = From; k < To;) {
      if (IsSpace(Packet[k])) {
        ++k;
      } else if (Packet.compare(k, 4, "<!--") == 0 && Packet.find("-->", k + 4) < To) {
        k = Packet.find("-->", k + 4) + 3;
      } else if (Packet.compare(k, 2, "<?") == 0 && Packet.find("?>", k + 2) < To) {
        k = Packet.find("?>", k + 2) + 2;
      } else {
        return false;
      }
    }
    return true;
  };
  std::vector<TPart> parts;
  std::vector<TEdit> guidAt;  // the value(s) of HasExtendedXMP
  std::vector<int> descriptions;
  for (int c : d.E[static_cast<size_t>(rdf)].Children) {
    if (!d.ElementIs(c, kRDF, "Description")) continue;
    descriptions.push_back(c);
    const TElement& e = d.E[static_cast<size_t>(c)];
    for (const TAttr& a : e.Attrs) {
      if (d.AttrIs(c, a, kXMPNote, "HasExtendedXMP"))
        guidAt.push_back({a.ValueBegin, a.ValueEnd - a.ValueBegin, ""});
      else if (d.IsPropertyAttr(c, a))
        parts.push_back({c, true, a.Begin, a.End, -1, &a});
    }
    size_t previous = e.TagEnd;  // the end of what came before the element
    for (int p : e.Children) {
      const TElement& property = d.E[static_cast<size_t>(p)];
      if (d.ElementIs(p, kXMPNote, "HasExtendedXMP")) {
        if (property.Empty || !property.Children.empty()) return refuse("its xmpNote:HasExtendedXMP is not a value");
        guidAt.push_back({property.TagEnd, property.CloseBegin - property.TagEnd, ""});
      } else {
        const size_t begin = onlyMarkup(previous, property.Begin) ? previous : property.Begin;
        parts.push_back({c, false, begin, property.End, p, nullptr});
      }
      previous = property.End;
    }
  }
  if (descriptions.empty()) return refuse("it holds no rdf:Description");

  // Where the standard packet names the extension when it does not yet: on
  // the first description, under a prefix that description does not bind
  // to something else.
  std::string naming;
  std::string prefix = "xmpNote";
  bool declare = true;
  if (guidAt.empty()) {
    const TElement& first = d.E[static_cast<size_t>(descriptions.front())];
    for (int k = 1;; ++k) {
      const auto decl = std::lower_bound(first.Decls.begin(), first.Decls.end(), prefix,
                                         [](const std::pair<std::string, size_t>& D, const std::string& P) {
                                           return D.first < P;
                                         });
      const bool bound = decl != first.Decls.end() && decl->first == prefix;
      declare = !bound;
      if (!bound || d.Value(first.Attrs[decl->second]) == kXMPNote) break;
      prefix = "xmpNote" + std::to_string(k);
    }
    naming = (declare ? " xmlns:" + prefix + "=\"" + std::string(kXMPNote) + "\"" : std::string()) + " " + prefix +
             ":HasExtendedXMP=\"" + std::string(32, '0') + "\"";
  }
  // The padding after the root element (room for an editor to grow the
  // packet in place) goes down to one line end.
  std::vector<TEdit> edits;
  size_t padEnd = d.E.front().End;
  while (padEnd < Packet.size() && IsSpace(Packet[padEnd])) ++padEnd;
  if (padEnd - d.E.front().End > 1) edits.push_back({d.E.front().End, padEnd - d.E.front().End, "\n"});
  // What must leave the standard packet: its size with the GUID in place,
  // over the room of a segment.
  size_t standardSize = Packet.size() + naming.size();
  for (const TEdit& e : edits) standardSize = standardSize - e.Length + e.With.size();
  for (const TEdit& g : guidAt) standardSize = standardSize - g.Length + 32;
  std::vector<size_t> order(parts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return parts[a].End - parts[a].Begin > parts[b].End - parts[b].Begin; });
  std::vector<bool> moving(parts.size(), false);
  for (size_t i : order) {
    if (standardSize <= kRoom) break;
    moving[i] = true;
    standardSize -= parts[i].End - parts[i].Begin;
  }
  if (standardSize > kRoom)
    return refuse("with every property moved, the rest (" + std::to_string(standardSize) +
                  " bytes) is still too large");
  if (std::none_of(moving.begin(), moving.end(), [](bool m) { return m; })) {
    // Without its padding the packet fits as it is.
    const std::string trimmed = Apply(Packet, edits);
    if (trimmed.size() > kRoom) return refuse("its padding cannot go");
    out.push_back(payload(kIEXMPStandardName, kStandardHeader, trimmed));
    return out;
  }

  // The extended packet: per description that gives properties, one
  // description of the same name, about and language, with the namespaces
  // in force that its name, about and properties use, its attributes, then
  // its elements.
  std::string extended = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + std::string(kRDF) + "\">";
  const std::string lang = d.Lang(rdf);  // what the descriptions inherit
  for (size_t from = 0; from < parts.size();) {
    const int c = parts[from].Description;
    size_t to = from;
    while (to < parts.size() && parts[to].Description == c) ++to;
    std::string attrs, elements;
    std::set<std::string> used;
    for (size_t i = from; i < to; ++i) {
      if (!moving[i]) continue;
      const std::string text = Packet.substr(parts[i].Begin, parts[i].End - parts[i].Begin);
      if (parts[i].Attribute) {
        attrs += " " + Trimmed(text);
        TDoc::UsedPrefixes(*parts[i].Attr, used);
      } else {
        elements += text;
        d.UsedPrefixes(parts[i].Element, d.LastOf(parts[i].Element), used);
      }
      edits.push_back({parts[i].Begin, parts[i].End - parts[i].Begin, ""});
    }
    from = to;
    if (attrs.empty() && elements.empty()) continue;
    const TElement& e = d.E[static_cast<size_t>(c)];
    std::string about;
    for (const TAttr& a : e.Attrs)
      if (d.AttrIs(c, a, kRDF, "about")) {
        about = " " + Trimmed(Packet.substr(a.Begin, a.End - a.Begin));
        TDoc::UsedPrefixes(a, used);
      }
    used.emplace(PrefixOf(e.Name));
    std::string declarations;
    for (const std::string& prefix : used) {
      // The description's own declaration, else the one it inherited.
      const auto own = std::lower_bound(e.Decls.begin(), e.Decls.end(), prefix,
                                        [](const std::pair<std::string, size_t>& D, const std::string& P) {
                                          return D.first < P;
                                        });
      if (own != e.Decls.end() && own->first == prefix) {
        const TAttr& a = e.Attrs[own->second];
        declarations += " " + Trimmed(Packet.substr(a.Begin, a.End - a.Begin));
      }
    }
    declarations += d.Inherited(c, used);
    extended += "<" + e.Name + about + declarations + (d.HasOwnLang(c) ? d.Lang(c) : lang) + attrs;
    extended += elements.empty() ? "/>" : ">" + elements + "</" + e.Name + ">";
  }
  extended += "</rdf:RDF></x:xmpmeta>";
  std::vector<TElement> check;
  if (!Parse(extended, check)) return refuse("its properties do not make a packet of their own");
  if (extended.size() > UINT32_MAX) return refuse("the extended packet is over 4 GB");
  const std::string guid = MD5Hex(extended);
  if (guid.empty()) return refuse("its MD5 digest could not be computed");
  for (TEdit& g : guidAt) edits.push_back({g.At, g.Length, guid});
  if (!naming.empty()) {
    naming.replace(naming.size() - 33, 32, guid);
    edits.push_back({d.E[static_cast<size_t>(descriptions.front())].NameEnd, 0, naming});
  }
  const std::string standard = Apply(Packet, edits);
  if (standard.size() > kRoom || !Parse(standard, check))
    return refuse("the standard packet left does not come out whole");

  out.push_back(payload(kIEXMPStandardName, kStandardHeader, standard));
  constexpr size_t kChunk = static_cast<size_t>(IEMaxMarkerPayload) - kExtensionHeader;
  const auto full = static_cast<uint32_t>(extended.size());
  for (size_t at = 0; at < extended.size(); at += kChunk) {
    const size_t n = std::min(kChunk, extended.size() - at);
    std::vector<uint8_t> p(kExtensionHeader + n);
    std::memcpy(p.data(), kIEXMPExtensionName, kExtensionName);
    std::memcpy(p.data() + kExtensionName, guid.data(), 32);
    const auto offset = static_cast<uint32_t>(at);
    for (int b = 0; b < 4; ++b) {
      p[kExtensionName + 32 + b] = static_cast<uint8_t>(full >> (24 - 8 * b));
      p[kExtensionName + 36 + b] = static_cast<uint8_t>(offset >> (24 - 8 * b));
    }
    std::memcpy(p.data() + kExtensionHeader, extended.data() + at, n);
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace ie
