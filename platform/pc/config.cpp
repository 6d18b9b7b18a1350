/*
 * Builds the list of serial cards from the settings ORMB_COM1 to ORMB_COM8, in port order. Each
 * card starts with its port's usual address and interrupt, and ParseCard then lays the items of
 * the setting over them. The first two ports get a card even without a setting, the other six only
 * with one.
 */
#include <string>
#include <string_view>

#include "platform/pc/machine.h"
#include "platform/runtime/exit_chain.h"

namespace ormb::pc {
namespace {

struct Jumpers {
    std::uint16_t base;
    std::uint8_t irq;
};
// Where the cards of COM1 to COM8 usually sit.
constexpr Jumpers kUsualCards[8] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3},
                                    {0x4220, 3}, {0x4228, 3}, {0x5220, 3}, {0x5228, 3}};

// Compares whole names, case included, so "16550" is not taken for "16550A". `type` keeps its
// value when nothing matches.
bool ParseUartType(std::string_view name, UartType& type) {
    struct Named {
        std::string_view name;
        UartType type;
    };
    static constexpr Named kTypes[] = {{"8250B", UartType::k8250B},
                                       {"16450", UartType::k16450},
                                       {"16550", UartType::k16550},
                                       {"16550A", UartType::k16550A}};
    for (const Named& t : kTypes) {
        if (t.name == name) {
            type = t.type;
            return true;
        }
    }
    return false;
}

// "LINE[,item...]" into `card`; false with `error` set on a bad item. The card's own items
// (uart, irq, base) are taken out; the line's options stay with the line.
bool ParseCard(std::string_view setting, UartCard& card, std::string& error) {
    // With no comma the whole setting is the line and the loop does not run. "L,irq=5,x=1" gives
    // irq 5 and the line "L,x=1".
    std::size_t comma = setting.find(',');
    card.line = std::string(setting.substr(0, comma));
    while (comma != std::string_view::npos) {
        // Drops the item just handled with its comma, so the next search counts from the start of
        // the shortened view.
        setting.remove_prefix(comma + 1);
        comma = setting.find(',');
        std::string_view item = setting.substr(0, comma);
        std::size_t eq = item.find('=');
        std::string_view key = item.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? "" : item.substr(eq + 1);
        bool ok = false;
        if (key == "local") {
            // A bare word only: "local=1" is a bad item.
            ok = eq == std::string_view::npos;
            card.local = true;
        } else if (key == "uart") {
            ok = ParseUartType(value, card.type);
        } else if (key == "irq") {
            const auto irq = rt::NumberSetting(value, 0, 15);
            ok = irq.has_value();
            if (ok) card.irq = static_cast<std::uint8_t>(*irq);
        } else if (key == "base") {
            // The highest base, FFF8h, leaves room for eight addresses up to FFFFh within 16 bits.
            const auto base = rt::NumberSetting(value, 0, 0xFFF8, 16);
            ok = base.has_value();
            if (ok) card.base = static_cast<std::uint16_t>(*base);
        } else {
            // An unknown key is no error here: the item goes back on the line unchecked, in its
            // original order.
            card.line += "," + std::string(item);
            ok = true;
        }
        if (!ok) {
            error = "bad item \"" + std::string(item) + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace

MachineConfig ConfigFromEnvironment() {
    MachineConfig config;
    for (int i = 0; i < 8; ++i) {
        std::string name = "ORMB_COM" + std::to_string(i + 1);
        std::string setting = rt::GetEnv(name);
        if (setting.empty() && i >= 2) continue;
        // "none" stands only for an unset port, as ParseCard replaces the line whenever there is a
        // setting.
        UartCard card{kUsualCards[i].base, kUsualCards[i].irq, UartType::k16550A,
                      setting.empty() ? "none" : ""};
        // A card the setting does not describe stops the program rather than leave the port out.
        std::string error;
        if (!setting.empty() && !ParseCard(setting, card, error)) {
            // The message reads like: ORMB_COM2: bad item "uart=x" in "L,uart=x".
            rt::RefuseSetting(name + ": " + error + " in \"" + setting + "\"");
        }
        config.cards.push_back(std::move(card));
    }
    return config;
}

}  // namespace ormb::pc
