#include "kit/symbols.hpp"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <algorithm>
#include <string>

namespace qv::Symbols {
namespace {

struct Symbol {
  std::string_view name;
  const char* theme;  // a freedesktop icon name
  // The bundled drawing: the inside of a 24×24 SVG in which "TINT" stands for the colour.
  const char* drawing;
};

constexpr const char* ring = R"(<circle cx="12" cy="12" r="8.5" fill="none" stroke="TINT" stroke-width="2"/>)";

// Keep the names in one list: the table test checks every one of them.
const Symbol table[] = {
    {"circle", "media-record", ring},
    {"info.circle.fill", "dialog-information",
     R"(<circle cx="12" cy="12" r="10" fill="TINT"/><rect x="11" y="10" width="2" height="7" fill="#FFFFFF"/>
        <circle cx="12" cy="7" r="1.3" fill="#FFFFFF"/>)"},
    {"checkmark.circle.fill", "emblem-default",
     R"(<circle cx="12" cy="12" r="10" fill="TINT"/>
        <path d="M7 12.5l3.2 3.2L17 9" fill="none" stroke="#FFFFFF" stroke-width="2.2" stroke-linecap="round"
              stroke-linejoin="round"/>)"},
    {"exclamationmark.triangle.fill", "dialog-warning",
     R"(<path d="M12 2.5L22.5 21h-21z" fill="TINT" stroke="TINT" stroke-linejoin="round"/>
        <rect x="11" y="8.5" width="2" height="6.5" fill="#FFFFFF"/><circle cx="12" cy="17.8" r="1.2" fill="#FFFFFF"/>)"},
    {"xmark.octagon.fill", "dialog-error",
     R"(<path d="M8 2h8l6 6v8l-6 6H8l-6-6V8z" fill="TINT"/>
        <path d="M8.5 8.5l7 7M15.5 8.5l-7 7" stroke="#FFFFFF" stroke-width="2.2" stroke-linecap="round"/>)"},
    {"exclamationmark.triangle", "dialog-warning",
     R"(<path d="M12 3L22 20.5H2z" fill="none" stroke="TINT" stroke-width="2" stroke-linejoin="round"/>
        <rect x="11" y="9" width="2" height="6" fill="TINT"/><circle cx="12" cy="17.6" r="1.2" fill="TINT"/>)"},
    {"exclamationmark.circle", "dialog-warning",
     R"(<circle cx="12" cy="12" r="9" fill="none" stroke="TINT" stroke-width="2"/>
        <rect x="11" y="6.5" width="2" height="7" fill="TINT"/><circle cx="12" cy="16.8" r="1.2" fill="TINT"/>)"},
    {"checkmark.circle", "emblem-default",
     R"(<circle cx="12" cy="12" r="9" fill="none" stroke="TINT" stroke-width="2"/>
        <path d="M7.5 12.5l3 3 6-6.5" fill="none" stroke="TINT" stroke-width="2" stroke-linecap="round"
              stroke-linejoin="round"/>)"},
    {"checkmark.arrow.trianglehead.clockwise", "view-refresh",
     R"(<path d="M19 12a7 7 0 1 1-2.05-4.95" fill="none" stroke="TINT" stroke-width="2" stroke-linecap="round"/>
        <path d="M20 3v5.5h-5.5z" fill="TINT"/>
        <path d="M8.5 12.2l2.4 2.4 4.6-4.8" fill="none" stroke="TINT" stroke-width="2" stroke-linecap="round"
              stroke-linejoin="round"/>)"},
    {"wifi.exclamationmark", "network-offline",
     R"(<path d="M2.5 9a14 14 0 0 1 15-2.5M5.5 12.5a9 9 0 0 1 9.5-2M8.5 16a4.5 4.5 0 0 1 4-1.2" fill="none"
              stroke="TINT" stroke-width="2" stroke-linecap="round"/>
        <rect x="19" y="8" width="2" height="8" fill="TINT"/><circle cx="20" cy="19.5" r="1.3" fill="TINT"/>)"},
    {"sidebar.left", "view-sidebar",
     R"(<rect x="3" y="4.5" width="18" height="15" rx="2.5" fill="none" stroke="TINT" stroke-width="2"/>
        <path d="M9.5 4.5v15" stroke="TINT" stroke-width="2"/>)"},
    {"questionmark.folder", "folder",
     R"(<path d="M2.5 6.5a2 2 0 0 1 2-2h5l2 2.5h8a2 2 0 0 1 2 2V18a2 2 0 0 1-2 2h-15a2 2 0 0 1-2-2z" fill="none"
              stroke="TINT" stroke-width="2" stroke-linejoin="round"/>
        <path d="M10 11.2a2 2 0 1 1 2.6 1.9c-.5.2-.6.6-.6 1.1" fill="none" stroke="TINT" stroke-width="1.8"
              stroke-linecap="round"/><circle cx="12" cy="16.8" r="1" fill="TINT"/>)"},
    {"folder", "folder",
     R"(<path d="M2.5 6.5a2 2 0 0 1 2-2h5l2 2.5h8a2 2 0 0 1 2 2V18a2 2 0 0 1-2 2h-15a2 2 0 0 1-2-2z" fill="none"
              stroke="TINT" stroke-width="2" stroke-linejoin="round"/>)"},
    {"slider.horizontal.3", "preferences-system",
     R"(<path d="M3 6h18M3 12h18M3 18h18" stroke="TINT" stroke-width="2" stroke-linecap="round"/>
        <circle cx="8" cy="6" r="2.2" fill="TINT"/><circle cx="16" cy="12" r="2.2" fill="TINT"/>
        <circle cx="10" cy="18" r="2.2" fill="TINT"/>)"},
    {"envelope", "mail-unread",
     R"(<rect x="2.5" y="5" width="19" height="14" rx="2" fill="none" stroke="TINT" stroke-width="2"/>
        <path d="M3.5 6.5L12 13l8.5-6.5" fill="none" stroke="TINT" stroke-width="2" stroke-linejoin="round"/>)"},
    {"building.2", "go-home",
     R"(<path d="M3 21V5l8-2.5V21M11 21V9l10 3v9M2 21h20" fill="none" stroke="TINT" stroke-width="2"
              stroke-linejoin="round"/><path d="M6 8h2M6 12h2M6 16h2M14.5 14h3M14.5 17.5h3" stroke="TINT"
              stroke-width="1.6"/>)"},
    {"person.2", "system-users",
     R"(<circle cx="9" cy="8" r="3.5" fill="none" stroke="TINT" stroke-width="2"/>
        <path d="M2.5 20a6.5 6.5 0 0 1 13 0" fill="none" stroke="TINT" stroke-width="2" stroke-linecap="round"/>
        <circle cx="16.5" cy="7.5" r="2.8" fill="none" stroke="TINT" stroke-width="1.8"/>
        <path d="M17.5 13.5a5 5 0 0 1 4.5 5" fill="none" stroke="TINT" stroke-width="1.8" stroke-linecap="round"/>)"},
    {"person.crop.circle", "avatar-default",
     R"(<circle cx="12" cy="12" r="9.5" fill="none" stroke="TINT" stroke-width="2"/>
        <circle cx="12" cy="10" r="3.3" fill="none" stroke="TINT" stroke-width="2"/>
        <path d="M6 18.5a7 7 0 0 1 12 0" fill="none" stroke="TINT" stroke-width="2"/>)"},
    {"link", "insert-link",
     R"(<path d="M10 14a4 4 0 0 0 5.7 0l3.1-3.1a4 4 0 0 0-5.7-5.7L11.7 6.6M14 10a4 4 0 0 0-5.7 0l-3.1 3.1a4 4 0 0 0
              5.7 5.7l1.4-1.4" fill="none" stroke="TINT" stroke-width="2" stroke-linecap="round"/>)"},
    {"plus", "list-add", R"(<path d="M12 4v16M4 12h16" stroke="TINT" stroke-width="2.2" stroke-linecap="round"/>)"},
    {"trash", "user-trash",
     R"(<path d="M4 6.5h16M9.5 6.5V4.5h5v2M6.5 6.5l1 13a1.5 1.5 0 0 0 1.5 1.4h6a1.5 1.5 0 0 0 1.5-1.4l1-13" fill="none"
              stroke="TINT" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>
        <path d="M10 10.5v6.5M14 10.5v6.5" stroke="TINT" stroke-width="1.8" stroke-linecap="round"/>)"},
    {"arrow.left", "go-previous",
     R"(<path d="M20 12H5M11 5.5L4.5 12l6.5 6.5" fill="none" stroke="TINT" stroke-width="2.2" stroke-linecap="round"
              stroke-linejoin="round"/>)"},
    {"arrow.right", "go-next",
     R"(<path d="M4 12h15M13 5.5l6.5 6.5-6.5 6.5" fill="none" stroke="TINT" stroke-width="2.2" stroke-linecap="round"
              stroke-linejoin="round"/>)"},
    {"envelope.badge", "mail-unread",
     R"(<rect x="2" y="6" width="17" height="13" rx="2" fill="none" stroke="TINT" stroke-width="1.8"/>
        <path d="M3 7.5l7.5 6 7.5-6" fill="none" stroke="TINT" stroke-width="1.8" stroke-linejoin="round"/>
        <circle cx="19" cy="5.5" r="3.5" fill="TINT"/>)"},
    {"person.crop.circle.badge.checkmark", "avatar-default",
     R"(<circle cx="11" cy="12" r="8.5" fill="none" stroke="TINT" stroke-width="1.8"/>
        <circle cx="11" cy="10" r="3" fill="none" stroke="TINT" stroke-width="1.8"/>
        <path d="M5.5 18a6.5 6.5 0 0 1 11 0" fill="none" stroke="TINT" stroke-width="1.8"/>
        <circle cx="19" cy="18" r="4.5" fill="TINT"/>
        <path d="M16.8 18l1.5 1.5 2.9-3" fill="none" stroke="#FFFFFF" stroke-width="1.6" stroke-linecap="round"
              stroke-linejoin="round"/>)"},
    {"arrow.up.forward.app", "applications-internet",
     R"(<path d="M10 4H6.5A2.5 2.5 0 0 0 4 6.5v11A2.5 2.5 0 0 0 6.5 20h11a2.5 2.5 0 0 0 2.5-2.5V14" fill="none"
              stroke="TINT" stroke-width="2" stroke-linecap="round"/>
        <path d="M12 12l8-8M14 4h6v6" fill="none" stroke="TINT" stroke-width="2" stroke-linecap="round"
              stroke-linejoin="round"/>)"},
    {"tray", "folder-open",
     R"(<path d="M3 13l2.5-8h13L21 13v5.5a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18.5z" fill="none" stroke="TINT"
              stroke-width="2" stroke-linejoin="round"/><path d="M3 13h5l1.5 2.5h5L16 13h5" fill="none" stroke="TINT"
              stroke-width="2" stroke-linejoin="round"/>)"},
    {"chevron.right", "go-next",
     R"(<path d="M9 5l7 7-7 7" fill="none" stroke="TINT" stroke-width="2.2" stroke-linecap="round"
              stroke-linejoin="round"/>)"},
    {"chevron.left", "go-previous",
     R"(<path d="M15 5l-7 7 7 7" fill="none" stroke="TINT" stroke-width="2.2" stroke-linecap="round"
              stroke-linejoin="round"/>)"},
    {"chevron.left.forwardslash.chevron.right", "text-x-script",
     R"(<path d="M7.5 7L2.5 12l5 5M16.5 7l5 5-5 5M14 4.5l-4 15" fill="none" stroke="TINT" stroke-width="2"
              stroke-linecap="round" stroke-linejoin="round"/>)"},
    {"chevron.down", "go-down",
     R"(<path d="M5 9l7 7 7-7" fill="none" stroke="TINT" stroke-width="2.2" stroke-linecap="round"
              stroke-linejoin="round"/>)"},
    {"doc", "text-x-generic",
     R"(<path d="M6 2.5h8l4.5 4.5v13a1.5 1.5 0 0 1-1.5 1.5H6a1.5 1.5 0 0 1-1.5-1.5V4A1.5 1.5 0 0 1 6 2.5z" fill="none"
              stroke="TINT" stroke-width="2" stroke-linejoin="round"/><path d="M13.5 2.5V7.5h5" fill="none"
              stroke="TINT" stroke-width="2" stroke-linejoin="round"/>)"},
    {"doc.text", "text-x-generic",
     R"(<path d="M6 2.5h8l4.5 4.5v13a1.5 1.5 0 0 1-1.5 1.5H6a1.5 1.5 0 0 1-1.5-1.5V4A1.5 1.5 0 0 1 6 2.5z" fill="none"
              stroke="TINT" stroke-width="2" stroke-linejoin="round"/><path d="M8.5 12h7M8.5 16h7" stroke="TINT"
              stroke-width="1.8" stroke-linecap="round"/>)"},
    {"person.crop.circle.badge.plus", "contact-new",
     R"(<circle cx="11" cy="12" r="9" fill="none" stroke="TINT" stroke-width="2"/>
        <circle cx="11" cy="10" r="3" fill="none" stroke="TINT" stroke-width="1.8"/>
        <path d="M5.5 18.5a6.5 6.5 0 0 1 11 0" fill="none" stroke="TINT" stroke-width="1.8"/>
        <circle cx="19" cy="5.5" r="4.5" fill="TINT"/>
        <path d="M19 3v5M16.5 5.5h5" stroke="#FFFFFF" stroke-width="1.6" stroke-linecap="round"/>)"},
    {"text.page", "text-x-generic",
     R"(<path d="M6 2.5h12a1.5 1.5 0 0 1 1.5 1.5v16a1.5 1.5 0 0 1-1.5 1.5H6A1.5 1.5 0 0 1 4.5 20V4A1.5 1.5 0 0 1 6 2.5z"
              fill="none" stroke="TINT" stroke-width="2"/><path d="M8 8h8M8 12h8M8 16h5" stroke="TINT"
              stroke-width="1.8" stroke-linecap="round"/>)"},
    {"envelope.open", "mail-read",
     R"(<path d="M2.5 10l9.5-6.5 9.5 6.5v9.5a1.5 1.5 0 0 1-1.5 1.5H4a1.5 1.5 0 0 1-1.5-1.5z" fill="none" stroke="TINT"
              stroke-width="2" stroke-linejoin="round"/><path d="M3.5 10.5L12 16l8.5-5.5" fill="none" stroke="TINT"
              stroke-width="2" stroke-linejoin="round"/>)"},
    {"checkmark", "object-select",
     R"(<path d="M5 12.5l4.5 4.5L19 7.5" fill="none" stroke="TINT" stroke-width="2.4" stroke-linecap="round"
              stroke-linejoin="round"/>)"},
    {"bolt", "weather-storm",
     R"(<path d="M13.5 2L5 13.5h6L10 22l9-12h-6.2z" fill="none" stroke="TINT" stroke-width="2" stroke-linejoin="round"/>)"},
    {"list.bullet.rectangle", "view-list-details",
     R"(<rect x="2.5" y="3.5" width="19" height="17" rx="2.5" fill="none" stroke="TINT" stroke-width="2"/>
        <circle cx="7" cy="8.5" r="1.2" fill="TINT"/><circle cx="7" cy="12" r="1.2" fill="TINT"/>
        <circle cx="7" cy="15.5" r="1.2" fill="TINT"/>
        <path d="M10 8.5h8M10 12h8M10 15.5h8" stroke="TINT" stroke-width="1.8" stroke-linecap="round"/>)"},
    {"sparkles", "starred",
     R"(<path d="M10 3l1.8 5.2L17 10l-5.2 1.8L10 17l-1.8-5.2L3 10l5.2-1.8z" fill="none" stroke="TINT"
              stroke-width="1.8" stroke-linejoin="round"/>
        <path d="M18 14l.9 2.1L21 17l-2.1.9L18 20l-.9-2.1L15 17l2.1-.9z" fill="TINT"/>)"},
    {"server.rack", "network-server",
     R"(<rect x="3" y="3.5" width="18" height="7" rx="1.8" fill="none" stroke="TINT" stroke-width="2"/>
        <rect x="3" y="13.5" width="18" height="7" rx="1.8" fill="none" stroke="TINT" stroke-width="2"/>
        <circle cx="7" cy="7" r="1.2" fill="TINT"/><circle cx="7" cy="17" r="1.2" fill="TINT"/>)"},
    {"puzzlepiece.extension", "application-x-addon",
     R"(<path d="M4 8h4a2.5 2.5 0 1 1 5 0h4v4a2.5 2.5 0 1 1 0 5v3H4v-4a2.5 2.5 0 1 0 0-5z" fill="none" stroke="TINT"
              stroke-width="2" stroke-linejoin="round"/>)"},
    {"plus.circle.fill", "list-add",
     R"(<circle cx="12" cy="12" r="10" fill="TINT"/>
        <path d="M12 7v10M7 12h10" stroke="#FFFFFF" stroke-width="2.2" stroke-linecap="round"/>)"},
    {"pencil.circle.fill", "document-edit",
     R"(<circle cx="12" cy="12" r="10" fill="TINT"/>
        <path d="M8 16l.7-2.8 6-6 2.1 2.1-6 6z" fill="#FFFFFF"/>)"},
    {"minus.circle.fill", "list-remove",
     R"(<circle cx="12" cy="12" r="10" fill="TINT"/>
        <path d="M7 12h10" stroke="#FFFFFF" stroke-width="2.2" stroke-linecap="round"/>)"},
    {"lock", "changes-prevent",
     R"(<rect x="5" y="10.5" width="14" height="10" rx="2" fill="none" stroke="TINT" stroke-width="2"/>
        <path d="M8.5 10.5V7.5a3.5 3.5 0 0 1 7 0v3" fill="none" stroke="TINT" stroke-width="2"/>
        <circle cx="12" cy="15.5" r="1.4" fill="TINT"/>)"},
    {"globe", "applications-internet",
     R"(<circle cx="12" cy="12" r="9" fill="none" stroke="TINT" stroke-width="2"/>
        <ellipse cx="12" cy="12" rx="4" ry="9" fill="none" stroke="TINT" stroke-width="1.6"/>
        <path d="M3.5 9h17M3.5 15h17" stroke="TINT" stroke-width="1.6"/>)"},
    {"arrow.triangle.pull", "vcs-pull-request",
     R"(<circle cx="6" cy="5" r="2.3" fill="none" stroke="TINT" stroke-width="1.8"/>
        <circle cx="6" cy="19" r="2.3" fill="none" stroke="TINT" stroke-width="1.8"/>
        <circle cx="18" cy="19" r="2.3" fill="none" stroke="TINT" stroke-width="1.8"/>
        <path d="M6 7.3v9.4M18 16.7V9a3 3 0 0 0-3-3h-4" fill="none" stroke="TINT" stroke-width="1.8"/>
        <path d="M13 3.2L10 6l3 2.8" fill="none" stroke="TINT" stroke-width="1.8" stroke-linecap="round"
              stroke-linejoin="round"/>)"},
    {"arrow.up.doc.fill", "document-send",
     R"(<path d="M6 2.5h8l4.5 4.5v13a1.5 1.5 0 0 1-1.5 1.5H6a1.5 1.5 0 0 1-1.5-1.5V4A1.5 1.5 0 0 1 6 2.5z" fill="TINT"/>
        <path d="M12 18v-7.5M8.8 13.5L12 10.3l3.2 3.2" fill="none" stroke="#FFFFFF" stroke-width="2"
              stroke-linecap="round" stroke-linejoin="round"/>)"},
    {"arrow.down.doc.fill", "document-save",
     R"(<path d="M6 2.5h8l4.5 4.5v13a1.5 1.5 0 0 1-1.5 1.5H6a1.5 1.5 0 0 1-1.5-1.5V4A1.5 1.5 0 0 1 6 2.5z" fill="TINT"/>
        <path d="M12 9.5V17M8.8 14l3.2 3.2 3.2-3.2" fill="none" stroke="#FFFFFF" stroke-width="2"
              stroke-linecap="round" stroke-linejoin="round"/>)"},
    {"shippingbox", "package-x-generic",
     R"(<path d="M12 2.5l8.5 4.5v10L12 21.5 3.5 17V7z" fill="none" stroke="TINT" stroke-width="2" stroke-linejoin="round"/>
        <path d="M3.5 7L12 11.5 20.5 7M12 11.5v10M7.8 4.8l8.4 4.5" fill="none" stroke="TINT" stroke-width="1.8"
              stroke-linejoin="round"/>)"},
    {"terminal", "utilities-terminal",
     R"(<rect x="2.5" y="4" width="19" height="16" rx="2.5" fill="none" stroke="TINT" stroke-width="2"/>
        <path d="M6.5 9l3.5 3-3.5 3M12 15.5h5" fill="none" stroke="TINT" stroke-width="2" stroke-linecap="round"
              stroke-linejoin="round"/>)"},
    {"laptopcomputer", "computer-laptop",
     R"(<rect x="4.5" y="5" width="15" height="10.5" rx="1.5" fill="none" stroke="TINT" stroke-width="2"/>
        <path d="M2 19h20" stroke="TINT" stroke-width="2.2" stroke-linecap="round"/>)"},
};

const Symbol* find(std::string_view name) {
  const auto it = std::find_if(std::begin(table), std::end(table), [&](const Symbol& s) { return s.name == name; });
  return it == std::end(table) ? nullptr : it;
}

}  // namespace

const std::vector<std::string_view>& names() {
  static const std::vector<std::string_view> all = [] {
    std::vector<std::string_view> out;
    for (const auto& symbol : table) out.push_back(symbol.name);
    return out;
  }();
  return all;
}

QIcon bundledIcon(std::string_view name, const QColor& tint) {
  const Symbol* symbol = find(name);
  if (symbol == nullptr) return {};
  QString svg = QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">)") +
                QString::fromUtf8(symbol->drawing) + QStringLiteral("</svg>");
  svg.replace(QStringLiteral("TINT"), tint.name(QColor::HexRgb));
  QSvgRenderer renderer(svg.toUtf8());
  QIcon icon;
  for (const int size : {12, 16, 24, 32, 48, 64, 96}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QIcon icon(std::string_view name, const QColor& tint) {
  const Symbol* symbol = find(name);
  if (symbol == nullptr) return {};
  const QString theme = QString::fromUtf8(symbol->theme);
  if (QIcon::hasThemeIcon(theme)) return QIcon::fromTheme(theme);
  return bundledIcon(name, tint);
}

void show(QLabel& label, std::string_view name, const Tokens::AdaptiveColor& tint, int size) {
  Tokens::keepInLook(label, "symbol", [&label, name = std::string(name), tint, size] {
    label.setPixmap(icon(name, tint.current()).pixmap(size, size));
  });
}

}  // namespace qv::Symbols
