/*
 * Finds template fields in a paragraph and swaps them for values, even when one field is spread
 * over several runs. paragraph_text() joins the text elements and notes where each begins,
 * find_fields() gives byte offsets in that joined text, and replace_fields() turns the offsets
 * back into elements. Offsets fit only the text they were taken from, so the edits are made on
 * copies and reach the tree at the end. The last two functions choose which paragraphs and package
 * parts are searched.
 */
#include "fields.hpp"

#include <algorithm>
#include <cstring>

#include "ooxml.hpp"

namespace zavo::documents::detail {
namespace {

// In bytes, after trimming; a longer name is left as ordinary text.
constexpr std::size_t max_field_name = 100;

void collect(pugi::xml_node node, ParagraphText& out) {
  for (auto child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    const char* name = child.name();
    if (std::strcmp(name, "w:p") == 0) continue;  // a nested paragraph has its own fields
    if (std::strcmp(name, "w:t") == 0) {
      // The start is noted before the text is added: "{{", "nome", "}}" start at 0, 2 and 6.
      out.pieces.emplace_back(child, out.text.size());
      out.text += child.text().get();
      continue;
    }
    collect(child, out);
  }
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Formatting alone counts as empty, while a break, tab or picture keeps the run.
bool is_empty_run(pugi::xml_node run) {
  for (auto child : run.children())
    if (child.type() == pugi::node_element && std::strcmp(child.name(), "w:rPr") != 0) return false;
  return true;
}

// A text with line feeds becomes text, <w:br/>, text … in its run.
void split_lines(pugi::xml_node t) {
  // A copy, because setting the first line overwrites the text held by the node.
  const std::string text = t.text().get();
  if (text.find('\n') == std::string::npos) return;
  pugi::xml_node run = t.parent();
  std::size_t start = 0;
  pugi::xml_node after = t;
  bool first = true;
  // With <= a final line feed still adds its break, followed by an empty text.
  while (start <= text.size()) {
    const auto end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    if (first) {
      t.text().set(line.c_str());
      first = false;
    } else {
      after = run.insert_child_after("w:br", after);
      auto next = run.insert_child_after("w:t", after);
      next.append_attribute("xml:space") = "preserve";
      next.text().set(line.c_str());
      after = next;
    }
    start = end + 1;
  }
}

void set_text(pugi::xml_node t, const std::string& text) {
  t.text().set(text.c_str());
  // Without this attribute Word drops spaces at either end of the text.
  if (!t.attribute("xml:space")) t.append_attribute("xml:space") = "preserve";
}

}  // namespace

ParagraphText paragraph_text(pugi::xml_node paragraph) {
  ParagraphText out;
  collect(paragraph, out);
  return out;
}

std::vector<FieldMatch> find_fields(const std::string& text) {
  std::vector<FieldMatch> out;
  std::size_t i = 0;
  while (i + 1 < text.size()) {
    const bool curly = text.compare(i, 2, "{{") == 0;
    const bool angle = text.compare(i, 2, "<<") == 0;
    if (!curly && !angle) {
      ++i;
      continue;
    }
    const char* close = curly ? "}}" : ">>";
    const char* forbidden = curly ? "{}" : "<>";
    std::size_t open_end = i + 2;
    // "{{{x}}}" and "<<<x>>>": the innermost pair is the field.
    const auto end = text.find(close, open_end);
    if (end == std::string::npos) break;
    const std::string inner = text.substr(open_end, end - open_end);
    // Moves on by one character, not past the pair, so that a later opening can match. In
    // "{{{x}}}" the try at 0 sees "{x" and fails; the one at 1 gives x with range 1–6, leaving one
    // brace on each side.
    if (inner.find_first_of(forbidden) != std::string::npos ||
        inner.find('\n') != std::string::npos) {
      ++i;
      continue;
    }
    const std::string name = trim(inner);
    if (name.empty() || name.size() > max_field_name) {
      i = end + 2;
      continue;
    }
    out.push_back({i, end + 2, name, curly ? "{{}}" : "<<>>"});
    i = end + 2;
  }
  return out;
}

int replace_fields(pugi::xml_node paragraph, const FieldValue& value,
                   std::vector<std::string>& missing) {
  ParagraphText pt = paragraph_text(paragraph);
  if (pt.pieces.empty()) return 0;
  auto fields = find_fields(pt.text);
  if (fields.empty()) return 0;

  // Gives the last element that starts at or before the offset, so an empty element sharing its
  // start with the next is passed over.
  auto piece_at = [&](std::size_t offset) {
    std::size_t k = 0;
    while (k + 1 < pt.pieces.size() && pt.pieces[k + 1].second <= offset) ++k;
    return k;
  };
  // The texts as they are being changed; written back at the end.
  std::vector<std::string> texts;
  for (const auto& [node, _] : pt.pieces) texts.emplace_back(node.text().get());
  std::vector<bool> touched(texts.size(), false);

  int replaced = 0;
  // Right to left: a replacement never moves the offsets of fields before it.
  for (auto f = fields.rbegin(); f != fields.rend(); ++f) {
    const auto text = value(f->name);
    // Without a value the field stays in the document as written.
    if (!text) {
      missing.push_back(f->name);
      continue;
    }
    const std::size_t first = piece_at(f->begin);
    // Looks up the last character, since end may already belong to the next element. With "{{",
    // "nome", "}}" the field is 0–8, first is 0, last is 2 and tail is 8 - 6 = 2: the value lands
    // in the first text and the other two end up empty.
    const std::size_t last = piece_at(f->end - 1);
    const std::size_t head = f->begin - pt.pieces[first].second;
    const std::size_t tail = f->end - pt.pieces[last].second;
    if (first == last) {
      texts[first] = texts[first].substr(0, head) + *text + texts[first].substr(tail);
    } else {
      texts[first] = texts[first].substr(0, head) + *text;
      for (std::size_t k = first + 1; k < last; ++k) texts[k].clear();
      texts[last] = texts[last].substr(tail);
    }
    for (std::size_t k = first; k <= last; ++k) touched[k] = true;
    ++replaced;
  }

  for (std::size_t k = 0; k < texts.size(); ++k) {
    // Elements that no replaced field covers are not rewritten at all.
    if (!touched[k]) continue;
    pugi::xml_node t = pt.pieces[k].first;
    if (texts[k].empty()) {
      pugi::xml_node run = t.parent();
      run.remove_child(t);
      // A run left with nothing but its formatting goes too.
      if (std::strcmp(run.name(), "w:r") == 0 && is_empty_run(run)) run.parent().remove_child(run);
      continue;
    }
    // The text must be in the element before split_lines() runs, as it reads it back from there.
    set_text(t, xml_safe(texts[k]));
    split_lines(t);
  }
  return replaced;
}

// Nested paragraphs are listed too, which is how the text that collect() skips in the outer one
// gets its turn.
std::vector<pugi::xml_node> paragraphs_of(pugi::xml_node node) {
  std::vector<pugi::xml_node> out;
  for (auto p : node.select_nodes(".//w:p")) out.push_back(p.node());
  return out;
}

std::vector<std::string> text_parts(const std::vector<std::string>& part_names) {
  std::vector<std::string> out;
  // The body goes first wherever it stands in the package; the other parts keep the package's
  // order.
  if (std::find(part_names.begin(), part_names.end(), "word/document.xml") != part_names.end())
    out.emplace_back("word/document.xml");
  for (const auto& name : part_names) {
    const bool header = name.starts_with("word/header") && name.ends_with(".xml");
    const bool footer = name.starts_with("word/footer") && name.ends_with(".xml");
    if (header || footer || name == "word/footnotes.xml" || name == "word/endnotes.xml")
      out.push_back(name);
  }
  return out;
}

}  // namespace zavo::documents::detail
