/*
 * Pins how preflight_checks turns a PreflightInputs snapshot into an ordered list of checks, each
 * with id, level, title, detail and fix, and how preflight_check_json renders one. The
 * parameterised suite starts every case from healthy(), applies one change, then looks its check
 * up by id, expecting it absent when the case has no level. A text test pins the full order and
 * wording. A second suite covers read_hkcu_dword against an in-memory registry, and the last tests
 * cover which process rows eligible_processes offers and in what order.
 */
#include <gtest/gtest.h>

#include <functional>

#include "aw/gaming/preflight.hpp"
#include "aw/win/memory_registry.hpp"

namespace aw::gaming {
namespace {

// Both units are needed: disk boundaries sit on exact GiB values, while decimal GB gives round
// inputs whose shown text is in binary units, e.g. 15 GB free is 13.97 GiB, shown as 14,0 GB.
constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;
constexpr std::uint64_t GB = 1000ull * 1000 * 1000;

// A healthy machine on mains power: only the three checks that are always there, and power_source.
PreflightInputs healthy() {
    PreflightInputs in;
    win::PowerStatus ps;
    // ac_line_status 1 is mains; 0 is battery, and 255 leaves power_source out, per the cases
    // below.
    ps.ac_line_status = 1;
    in.power = ps;
    in.game_mode = 1;
    in.background_capture = 0;
    // The install dir is on D:, which disks[1] describes with a lower-case root, so matching a
    // drive to the install dir ignores case; an install dir on a drive with no entry, as F: in
    // DiskNotFound, drops the disk check.
    in.install_dir = "D:\\Jogos\\Hades";
    in.disks = {monitor::DiskInfo{"C:\\", "Windows", 500 * GB, 200 * GB, "SSD", "NTFS", false, true},
                monitor::DiskInfo{"d:\\", "Dados", 1000 * GB, 400 * GB, "SSD", "NTFS", false, false}};
    // Half the RAM free keeps the ram check, which needs under 15 percent, out of the list.
    in.ram_total = 16 * GiB;
    in.ram_avail = 8 * GiB;
    in.elevated = true;
    return in;
}

// One boundary case: the change applied to healthy() and what the check with the given id must
// show; fix defaults to none, matching checks that carry no fix.
struct CheckCase {
    std::string name;
    std::function<void(PreflightInputs&)> change;
    std::string id;
    std::optional<std::string> level;  // none: the check is left out
    std::string title = {};
    std::optional<std::string> fix = {};
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class Preflight : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Preflight, EachCheckOnBothSidesOfItsBoundary) {
    const auto& c = GetParam();
    PreflightInputs in = healthy();
    c.change(in);
    const auto checks = preflight_checks(in);
    // Only the first check with that id is examined, found through a member projection.
    const auto it = std::ranges::find(checks, c.id, &PreflightCheck::id);
    if (!c.level) {
        EXPECT_EQ(it, checks.end()) << it->title;
        return;
    }
    // ASSERT rather than EXPECT so the lines below never dereference the end iterator.
    ASSERT_NE(it, checks.end());
    EXPECT_EQ(it->level, *c.level);
    EXPECT_EQ(it->title, c.title);
    EXPECT_EQ(it->fix, c.fix);
}

// Switches to battery with the given percent; the cases show the percent appears in the title only
// up to 100, while 101 or 255 give the bare title.
void battery(PreflightInputs& in, std::uint8_t pct) {
    in.power->ac_line_status = 0;
    in.power->battery_percent = pct;
}
// Marks the machine as having two GPUs; an empty exe list means the game's executable is not yet
// known and gives an info check, gpu_high set gives ok and unset gives a warning with fix gpu, and
// an absent dedicated_name falls back to a generic title.
void hybrid(PreflightInputs& in, std::vector<std::string> exes, bool high, std::optional<std::string> name) {
    in.graphics.hybrid = true;
    in.graphics.exes = std::move(exes);
    in.graphics.gpu_high = high;
    in.graphics.dedicated_name = std::move(name);
}
// Edits disks[1], the D: entry the install dir resolves to; kind defaults to SSD so only disk_kind
// cases need to pass HDD.
void disk_d(PreflightInputs& in, std::uint64_t total, std::uint64_t free, std::optional<std::string> kind = "SSD") {
    in.disks[1].total = total;
    in.disks[1].free = free;
    in.disks[1].kind = std::move(kind);
}

// Each pair of cases straddles one rule. Game mode warns only at 0 and background capture only at
// 1, an absent value counting as fine. Disk space warns when free is below 10 GiB or below a tenth
// of total, both strictly: 9 GB of 20 warns on the first, 15 of 200 on the second, while 10 GiB of
// 100 GiB sits exactly on both and passes. A zero total skips space but not the HDD note, and RAM
// warns only below 15 percent, with no check when the sample or total is missing.
INSTANTIATE_TEST_SUITE_P(
    Checks, Preflight,
    ::testing::Values(
        CheckCase{"OnMains", [](auto&) {}, "power_source", "ok", "Na tomada"},
        CheckCase{"OnBattery57", [](auto& in) { battery(in, 57); }, "power_source", "warn", "Na bateria (57%)"},
        CheckCase{"OnBattery100", [](auto& in) { battery(in, 100); }, "power_source", "warn", "Na bateria (100%)"},
        CheckCase{"OnBattery101", [](auto& in) { battery(in, 101); }, "power_source", "warn", "Na bateria"},
        CheckCase{"OnBatteryUnknownPercent", [](auto& in) { battery(in, 255); }, "power_source", "warn", "Na bateria"},
        CheckCase{"LineUnknown", [](auto& in) { in.power->ac_line_status = 255; }, "power_source", std::nullopt},
        CheckCase{"PowerUnreadable", [](auto& in) { in.power.reset(); }, "power_source", std::nullopt},
        CheckCase{"SaverOn", [](auto& in) { in.power->battery_saver = 1; }, "battery_saver", "warn",
                  "Economia de bateria ativa", "settings:batterysaver"},
        CheckCase{"SaverOff", [](auto&) {}, "battery_saver", std::nullopt},
        CheckCase{"GameModeZero", [](auto& in) { in.game_mode = 0; }, "game_mode", "warn", "Modo de Jogo desativado",
                  "settings:gaming-gamemode"},
        CheckCase{"GameModeOne", [](auto&) {}, "game_mode", "ok", "Modo de Jogo ativo"},
        CheckCase{"GameModeAbsent", [](auto& in) { in.game_mode.reset(); }, "game_mode", "ok", "Modo de Jogo ativo"},
        CheckCase{"CaptureOne", [](auto& in) { in.background_capture = 1; }, "background_capture", "warn",
                  "Gravação em segundo plano ativa", "settings:gaming-gamedvr"},
        CheckCase{"CaptureTwo", [](auto& in) { in.background_capture = 2; }, "background_capture", "ok",
                  "Sem gravação em segundo plano"},
        CheckCase{"CaptureAbsent", [](auto& in) { in.background_capture.reset(); }, "background_capture", "ok",
                  "Sem gravação em segundo plano"},
        CheckCase{"SingleGpu", [](auto&) {}, "gpu", std::nullopt},
        CheckCase{"HybridExeUnknown", [](auto& in) { hybrid(in, {}, false, "RTX 4060"); }, "gpu", "info",
                  "GPU do jogo ainda não verificada"},
        CheckCase{"HybridHigh", [](auto& in) { hybrid(in, {"C:\\G\\g.exe"}, true, "RTX 4060"); }, "gpu", "ok",
                  "Jogo configurado para RTX 4060"},
        CheckCase{"HybridHighUnnamed", [](auto& in) { hybrid(in, {"C:\\G\\g.exe"}, true, std::nullopt); }, "gpu", "ok",
                  "Jogo configurado para GPU dedicada"},
        CheckCase{"HybridNotSet", [](auto& in) { hybrid(in, {"C:\\G\\g.exe"}, false, "RTX 4060"); }, "gpu", "warn",
                  "GPU do jogo não definida", "gpu"},
        CheckCase{"Disk200GbWith15Free", [](auto& in) { disk_d(in, 200 * GB, 15 * GB); }, "disk", "warn",
                  "Pouco espaço na unidade D:"},
        CheckCase{"Disk1TbWith150Free", [](auto& in) { disk_d(in, 1000 * GB, 150 * GB); }, "disk", std::nullopt},
        CheckCase{"Disk9GbFreeAlwaysWarns", [](auto& in) { disk_d(in, 20 * GB, 9 * GB); }, "disk", "warn",
                  "Pouco espaço na unidade D:"},
        CheckCase{"DiskExactly10GiBAndATenth", [](auto& in) { disk_d(in, 100 * GiB, 10 * GiB); }, "disk", std::nullopt},
        CheckCase{"DiskOneByteUnder10GiB", [](auto& in) { disk_d(in, 50 * GiB, 10 * GiB - 1); }, "disk", "warn",
                  "Pouco espaço na unidade D:"},
        CheckCase{"DiskOneByteUnderATenth", [](auto& in) { disk_d(in, 1000 * GiB, 100 * GiB - 1); }, "disk", "warn",
                  "Pouco espaço na unidade D:"},
        CheckCase{"DiskTotalZeroSkipsSpace", [](auto& in) { disk_d(in, 0, 0); }, "disk", std::nullopt},
        CheckCase{"DiskNotFound", [](auto& in) { in.install_dir = "F:\\Jogos"; disk_d(in, 20 * GB, 1 * GB, "HDD"); },
                  "disk", std::nullopt},
        CheckCase{"Hdd", [](auto& in) { disk_d(in, 1000 * GB, 400 * GB, "HDD"); }, "disk_kind", "info", "Jogo em HDD (D:)"},
        CheckCase{"HddWithZeroTotalStillTested", [](auto& in) { disk_d(in, 0, 0, "HDD"); }, "disk_kind", "info",
                  "Jogo em HDD (D:)"},
        CheckCase{"Ssd", [](auto&) {}, "disk_kind", std::nullopt},
        CheckCase{"RamBelow15Percent", [](auto& in) { in.ram_total = 100 * GB; in.ram_avail = 15 * GB - 1; }, "ram",
                  "warn", "Pouca memória livre"},
        CheckCase{"RamAt15Percent", [](auto& in) { in.ram_total = 100 * GB; in.ram_avail = 15 * GB; }, "ram",
                  std::nullopt},
        CheckCase{"RamWithoutSample", [](auto& in) { in.ram_avail.reset(); in.ram_total = 100; }, "ram", std::nullopt},
        CheckCase{"RamTotalUnknown", [](auto& in) { in.ram_total = 0; in.ram_avail = 0; }, "ram", std::nullopt},
        CheckCase{"Elevated", [](auto&) {}, "fps", "ok", "FPS e frametime serão medidos"},
        CheckCase{"NotElevated", [](auto& in) { in.elevated = false; }, "fps", "info", "FPS não será medido",
                  "elevate"}),
    [](const ::testing::TestParamInfo<CheckCase>& i) { return i.param.name; });

// Triggers all nine checks at once to pin their order, power_source through fps, and their full
// texts; amounts are shown in binary units with a decimal comma, so 15 GB free reads 14,0 GB and 1
// GiB of 16 GiB reads 1,0 of 16,0.
TEST(PreflightTexts, ChecksComeInTheirOrderWithTheirTexts) {
    PreflightInputs in = healthy();
    battery(in, 57);
    in.power->battery_saver = 1;
    in.game_mode = 0;
    in.background_capture = 1;
    hybrid(in, {}, false, "RTX 4060");
    disk_d(in, 200 * GB, 15 * GB, "HDD");
    in.ram_total = 16 * GiB;
    in.ram_avail = 1 * GiB;
    in.elevated = false;
    // Collected in ordered_json so the array dump keeps each check's key order for the exact
    // comparison.
    ordered_json all = ordered_json::array();
    for (const auto& c : preflight_checks(in)) all.push_back(preflight_check_json(c));
    EXPECT_EQ(all.dump(),
              R"j([{"id":"power_source","level":"warn","title":"Na bateria (57%)","detail":"Na bateria, o Windows e os drivers limitam CPU e GPU. Conecte o carregador para jogar e para comparar sessões.","fix":null},)j"
              R"j({"id":"battery_saver","level":"warn","title":"Economia de bateria ativa","detail":"Reduz o desempenho da CPU e da GPU enquanto estiver ligada.","fix":"settings:batterysaver"},)j"
              R"j({"id":"game_mode","level":"warn","title":"Modo de Jogo desativado","detail":"Com ele ativo, o Windows Update não instala drivers nem reinicia durante o jogo e o escalonador prioriza o jogo.","fix":"settings:gaming-gamemode"},)j"
              R"j({"id":"background_capture","level":"warn","title":"Gravação em segundo plano ativa","detail":"\"Gravar o que aconteceu\" codifica vídeo o tempo todo durante o jogo e consome GPU e disco.","fix":"settings:gaming-gamedvr"},)j"
              R"j({"id":"gpu","level":"info","title":"GPU do jogo ainda não verificada","detail":"Este computador tem GPU integrada e RTX 4060. Inicie uma sessão com o jogo para identificar o executável e escolher a GPU.","fix":null},)j"
              R"j({"id":"disk","level":"warn","title":"Pouco espaço na unidade D:","detail":"14,0 GB livres. Jogos gravam cache de shaders e atualizações na unidade; pouco espaço causa travamentos e falhas.","fix":null},)j"
              R"j({"id":"disk_kind","level":"info","title":"Jogo em HDD (D:)","detail":"Carregamentos e streaming de texturas são mais lentos que em SSD; travadas ao explorar o mapa são comuns.","fix":null},)j"
              R"j({"id":"ram","level":"warn","title":"Pouca memória livre","detail":"1,0 GB livres de 16,0 GB. Feche ou reduza aplicativos na lista ao lado.","fix":null},)j"
              R"j({"id":"fps","level":"info","title":"FPS não será medido","detail":"Medir FPS exige executar o Ardentwave como administrador. Sem isso, a sessão mede CPU, GPU, RAM e temperatura.","fix":"elevate"}])j");
    // Index 4 is gpu only because the four checks before it are all present in this input; the two
    // calls pin the detail for a set and an unset preference.
    hybrid(in, {"C:\\G\\g.exe"}, true, "RTX 4060");
    EXPECT_EQ(preflight_checks(in)[4].detail, "Preferência de GPU \"Alto desempenho\" definida para o executável.");
    hybrid(in, {"C:\\G\\g.exe"}, false, "RTX 4060");
    EXPECT_EQ(preflight_checks(in)[4].detail,
              "Em notebooks com duas GPUs, o Windows pode rodar o jogo na integrada. Defina RTX 4060 para este jogo.");
}

// ---- registry reads -------------------------------------------------------------------------------

struct DwordCase {
    std::string name;
    json value;  // [name, type, data]
    // Expected result, none when the value must be rejected.
    std::optional<std::uint32_t> read;
};
void PrintTo(const DwordCase& c, std::ostream* os) { *os << c.name; }

class ReadHkcuDword : public ::testing::TestWithParam<DwordCase> {};

// The data type may be a name or a raw registry type number with hex data: 4 and 5 are the
// standard little- and big-endian dword types, so 00000102 read big-endian is 0x102, or 258. Eight
// bytes under type 4, text, or a different value name all read as none.
TEST_P(ReadHkcuDword, OnlyFourByteDwords) {
    json doc = json::object();
    // The document keys the full HKCU path while the call passes the subkey alone, so
    // read_hkcu_dword adds the hive itself.
    doc["HKCU\\Software\\Microsoft\\GameBar"] = json::array({GetParam().value});
    auto reg = win::make_memory_registry(doc);
    EXPECT_EQ(read_hkcu_dword(*reg, "Software\\Microsoft\\GameBar", "AutoGameModeEnabled"), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ReadHkcuDword,
    ::testing::Values(DwordCase{"LittleEndian", json::array({"AutoGameModeEnabled", "REG_DWORD", 1}), 1u},
                      DwordCase{"BigEndian", json::array({"AutoGameModeEnabled", 5, "00000102"}), 258u},
                      DwordCase{"Text", json::array({"AutoGameModeEnabled", "REG_SZ", "1"}), std::nullopt},
                      DwordCase{"EightBytes", json::array({"AutoGameModeEnabled", 4, "0100000000000000"}), std::nullopt},
                      DwordCase{"OtherName", json::array({"Other", "REG_DWORD", 1}), std::nullopt}),
    [](const ::testing::TestParamInfo<DwordCase>& i) { return i.param.name; });

// ---- eligible applications ---------------------------------------------------------------------------

process::ProcessEntry row(std::uint32_t pid, std::string name, std::uint64_t mem, std::optional<std::string> exe = {},
                          process::ProcessClass cls = process::ProcessClass::User) {
    // Builds a user-class row with no exe path unless one is given; other fields keep their
    // defaults.
    process::ProcessEntry e;
    e.pid = pid;
    e.name = std::move(name);
    e.mem = mem;
    e.exe = std::move(exe);
    e.category = cls;
    return e;
}

// Traced: 3 is the game, its exe under the game dir; 4 is a service, 5 carries a protected reason
// and 10 is user-protected, so all drop out. 6 stays because user_protected false is not
// protection, 7 and 1 stay without an exe path, and 9 stays because Hades II is a different
// directory from Hades. Chat, chat.EXE and chat.exe are one name, kept once as pid 1 at 300; the
// rest sort by memory: 400, 300, 100, 50.
TEST(EligibleProcesses, OneRowPerNameLargestFirstNeverTheGame) {
    const Game game{"steam:1", "Hades", GameSource::Steam, "C:\\Games\\Hades", std::nullopt, "1"};
    std::vector<process::ProcessEntry> rows = {
        row(1, "Chat.exe", 300 * GB / 1000),
        row(2, "chat.EXE", 200 * GB / 1000),
        row(3, "Hades.exe", 900 * GB / 1000, "C:\\Games\\Hades\\Hades.exe"),
        row(4, "svchost.exe", 500 * GB / 1000, std::nullopt, process::ProcessClass::Service),
        row(5, "guard.exe", 400 * GB / 1000),
        row(6, "kept.exe", 400 * GB / 1000),
        row(7, "noexe.exe", 100 * GB / 1000),
        row(8, "chat.exe", 300 * GB / 1000),
        row(9, "hadeslauncher.exe", 50 * GB / 1000, "C:\\Games\\Hades II\\launcher.exe"),
    };
    rows[4].protected_reason = "Protegido";
    rows[5].user_protected = false;
    auto protected_row = row(10, "mine.exe", 800 * GB / 1000);
    protected_row.user_protected = true;
    rows.push_back(protected_row);

    std::vector<std::uint32_t> pids;
    for (const auto& e : eligible_processes(rows, game)) pids.push_back(e.pid);
    EXPECT_EQ(pids, (std::vector<std::uint32_t>{6, 1, 7, 9}));
}

// The largest instance is often a windowless helper (Chrome, Discord, Teams):
// the row offered is the windowed one, at its own place in the order.
TEST(EligibleProcesses, TheWindowedInstanceStandsForItsName) {
    const Game game{"steam:1", "Hades", GameSource::Steam, "C:\\Games\\Hades", std::nullopt, "1"};
    std::vector<process::ProcessEntry> rows = {
        row(1, "Discord.exe", 300 * GB / 1000),
        row(2, "discord.exe", 100 * GB / 1000),
        row(3, "other.exe", 200 * GB / 1000),
        row(4, "discord.exe", 50 * GB / 1000),
    };
    // pids 2 and 4 are the windowed discord instances; pid 2, the larger, stands for the name and
    // sorts by its own 100 after other.exe at 200, not at the 300 of pid 1.
    rows[1].has_window = true;
    rows[3].has_window = true;
    std::vector<std::uint32_t> pids;
    for (const auto& e : eligible_processes(rows, game)) pids.push_back(e.pid);
    EXPECT_EQ(pids, (std::vector<std::uint32_t>{3, 2}));
}

}  // namespace
}  // namespace aw::gaming
