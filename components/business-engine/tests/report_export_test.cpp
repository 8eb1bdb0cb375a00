// Exporting the report: the CSV field guard, the golden CSV and JSON of a
// fixed report, the file name, writing into the reports folder, and which
// paths may be shown in Explorer.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "aw/business/report_export.hpp"
#include "aw/test_support/fake_platform.hpp"
#include "aw/test_support/fake_shell.hpp"
#include "aw/win/paths.hpp"
#include "aw/win/shell.hpp"
#include "aw/win/system_folders.hpp"
#include "business_support.hpp"

namespace aw::business {
namespace {

// Table cases print as their names in test listings.
template <class T>
    requires requires(const T& c) { c.name; }
// The requires clause keeps this overload to types that have a name member.
void PrintTo(const T& c, std::ostream* os) {
    *os << c.name;
}

namespace fs = std::filesystem;
using testing::TempFolder;

// text is the input to csv_field, and field is the exact quoted output expected.
struct FieldCase {
    std::string name;
    std::string text;
    std::string field;
};

class CsvField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(CsvField, QuotesEveryFieldAndGuardsFormulaStarts) { EXPECT_EQ(csv_field(GetParam().text), GetParam().field); }

// Every field is wrapped in double quotes. A leading =, -, +, @, tab or carriage return gets an
// apostrophe inside the opening quote, and only the first character is looked at. Embedded quotes
// are doubled after the guard, so ="x" becomes "'=""x""". Line breaks stay inside the quotes, and
// an empty text gives two quote marks.
INSTANTIATE_TEST_SUITE_P(Cases, CsvField,
                         ::testing::Values(FieldCase{"Formula", "=SUM(A1)", "\"'=SUM(A1)\""},
                                           FieldCase{"Minus", "-5", "\"'-5\""},
                                           FieldCase{"Plus", "+1", "\"'+1\""},
                                           FieldCase{"At", "@cmd", "\"'@cmd\""},
                                           FieldCase{"Tab", "\t=1+1", "\"'\t=1+1\""},
                                           FieldCase{"CarriageReturn", "\r=1+1", "\"'\r=1+1\""},
                                           FieldCase{"OnlyTheFirstCharacter", "a=-b", "\"a=-b\""},
                                           FieldCase{"Quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
                                           FieldCase{"GuardedQuote", "=\"x\"", "\"'=\"\"x\"\"\""},
                                           FieldCase{"Empty", "", "\"\""},
                                           FieldCase{"LineBreakStaysInside", "a\nb", "\"a\nb\""}),
                         [](const auto& info) { return info.param.name; });

// host may be absent; format becomes the extension, and file is the whole expected name.
struct NameCase {
    std::string name;
    std::optional<std::string> host;
    std::string format;
    std::string file;
};

class ExportFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ExportFileName, KeepsOnlyAsciiLettersDigitsAndHyphens) {
    // The time value is written unchanged between the host part and the extension.
    EXPECT_EQ(export_file_name(GetParam().host, 1765000000123, GetParam().format), GetParam().file);
}

// The name is ardentwave-<host>-<time>.<format>. Characters other than ASCII letters, digits and
// hyphens are dropped and case is kept, so my-pc.local gives my-pclocal and Estação-01 gives
// Estao-01. An absent host becomes pc, and a host with nothing left leaves an empty part between
// two hyphens.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportFileName,
    ::testing::Values(NameCase{"Dotted", "my-pc.local", "csv", "ardentwave-my-pclocal-1765000000123.csv"},
                      NameCase{"NoHost", std::nullopt, "csv", "ardentwave-pc-1765000000123.csv"},
                      NameCase{"NothingAllowed", "ÇÃ_ .", "json", "ardentwave--1765000000123.json"},
                      NameCase{"Mixed", "Estação-01", "json", "ardentwave-Estao-01-1765000000123.json"}),
    [](const auto& info) { return info.param.name; });

// Every field but id, description, status and message is fixed, so the two events in fixed_report
// differ only there, and their JSON shares before, risk and times.
store::OperationRecord record(std::string id, std::string description, store::OperationStatus status,
                              std::optional<std::string> message) {
    store::OperationRecord r;
    r.id = std::move(id);
    r.category = "process";
    r.description = std::move(description);
    r.risk = store::Risk::Medium;
    r.status = status;
    r.before = aw::ordered_json{{"targets", 1}};
    r.message = std::move(message);
    r.started_at = 1765000000000;
    r.duration_ms = 3;
    return r;
}

// Every section has at least one row, and the texts carry what the guard and
// the quoting must handle.
BusinessReport fixed_report() {
    BusinessReport r;
    r.generated_at = 1765000000123;
    r.app_version = "0.1.0";
    // This hostname is kept whole in the CSV but filtered to estao-1 in the export file names
    // below.
    r.system.hostname = "estação-1";
    r.system.cpu_name = "Intel(R) Core(TM) i5";
    r.system.logical_cores = 8;
    r.system.ram_total = 8589934592;
    r.system.os_name = "Windows 11 Pro";
    r.system.os_build = "22631";
    r.system.uptime_s = 90;
    monitor::DiskInfo c;
    c.mount = "C:\\";
    c.name = "Windows";
    // Sizes of 1000 total and 100 free appear in the CSV as "100 livres de 1000".
    c.total = 1000;
    c.free = 100;
    c.kind = "SSD";
    c.fs = "NTFS";
    c.is_system = true;
    r.system.disks = {c};
    r.health = {"1 problema detectado pelo motor de regras.", "Unidade C:\\: 100 B livres (10%) · SSD"};
    r.ram_total = 8589934592;
    r.ram_avail = 4294967296;
    // The name starting with = is guarded in the CSV as '=cmd.exe but stays as is in the JSON;
    // cpu_avg 12.25 shows as 12.2 in the CSV and as 12.25 in the JSON.
    r.top_cpu = {TopProcessRow{"=cmd.exe", 7, 12.25, 2048, 0.5}};
    // top_mem rows carry memory bytes in the CSV, 4096 here, where top_cpu rows carry the CPU
    // average.
    r.top_mem = {TopProcessRow{"Ardentwave (app.exe)", 9, 0.0, 4096, 0.0}};
    optimize::Finding f;
    f.rule = "bg_cpu";
    f.severity = optimize::Severity::Warning;
    f.title = "Uso de CPU em segundo plano";
    f.problem = "p";
    f.metric = "35.0% de CPU";
    f.impact = "i";
    // The quotes here test the doubling inside the CSV's "metric | action" value and the escaping
    // in JSON.
    f.action = "Feche \"x\"";
    f.reason = "r";
    r.diagnostics = {f};
    // op-1 has no message, so its CSV value is the status followed by a lone space; op-2 fails
    // with a message that also fills its falha row.
    r.events = {record("op-1", "Perfil Escritório: fechar aplicativos", store::OperationStatus::Succeeded,
                       std::nullopt),
                record("op-2", "Fechar -x.exe (PID 5)", store::OperationStatus::Failed, "processo 5 já encerrado")};
    // failures holds a copy of the failed event, so the JSON repeats op-2 in full.
    r.failures = {r.events[1]};
    r.maintenance = {"Liberar espaço na unidade C:\\ (10% livre)."};
    return r;
}

// Rows are section;item;value with CRLF line ends after a three-byte prefix. Only the header line
// is unquoted, and an empty item still appears as two quote marks.
TEST(ReportCsv, MatchesTheGoldenTable) {
    const std::string expected =
        "\xEF\xBB\xBF"
        "secao;item;valor\r\n"
        "\"sistema\";\"computador\";\"estação-1\"\r\n"
        "\"sistema\";\"windows\";\"Windows 11 Pro  (22631)\"\r\n"
        "\"sistema\";\"cpu\";\"Intel(R) Core(TM) i5\"\r\n"
        "\"sistema\";\"ram_total_bytes\";\"8589934592\"\r\n"
        "\"sistema\";\"ram_disponivel_bytes\";\"4294967296\"\r\n"
        "\"disco\";\"C:\\\";\"100 livres de 1000\"\r\n"
        "\"saude\";\"\";\"1 problema detectado pelo motor de regras.\"\r\n"
        "\"saude\";\"\";\"Unidade C:\\: 100 B livres (10%) · SSD\"\r\n"
        "\"top_cpu\";\"'=cmd.exe\";\"12.2\"\r\n"
        "\"top_ram\";\"Ardentwave (app.exe)\";\"4096\"\r\n"
        "\"diagnostico\";\"Uso de CPU em segundo plano\";\"35.0% de CPU | Feche \"\"x\"\"\"\r\n"
        "\"evento\";\"Perfil Escritório: fechar aplicativos\";\"Succeeded \"\r\n"
        "\"evento\";\"Fechar -x.exe (PID 5)\";\"Failed processo 5 já encerrado\"\r\n"
        "\"falha\";\"Fechar -x.exe (PID 5)\";\"processo 5 já encerrado\"\r\n"
        "\"manutencao\";\"\";\"Liberar espaço na unidade C:\\ (10% livre).\"\r\n";
    EXPECT_EQ(report_csv(fixed_report()), expected);
}

TEST(ReportJson, MatchesTheGoldenDocument) {
    // Every key is written even when its value is unset: optional fields such as physical_cores,
    // batch_id and the finding's pid are null, empty lists such as gpus are [], and enums appear
    // as lower-case words.
    const std::string expected = R"json({
  "generated_at": 1765000000123,
  "app_version": "0.1.0",
  "system": {
    "hostname": "estação-1",
    "cpu_name": "Intel(R) Core(TM) i5",
    "physical_cores": null,
    "logical_cores": 8,
    "cpu_base_mhz": null,
    "ram_total": 8589934592,
    "gpus": [],
    "disks": [
      {
        "mount": "C:\\",
        "name": "Windows",
        "total": 1000,
        "free": 100,
        "kind": "SSD",
        "fs": "NTFS",
        "removable": false,
        "is_system": true
      }
    ],
    "os_name": "Windows 11 Pro",
    "os_display_version": null,
    "os_build": "22631",
    "uptime_s": 90,
    "temp_source": null
  },
  "health": [
    "1 problema detectado pelo motor de regras.",
    "Unidade C:\\: 100 B livres (10%) · SSD"
  ],
  "ram_total": 8589934592,
  "ram_avail": 4294967296,
  "top_cpu": [
    {
      "name": "=cmd.exe",
      "pid": 7,
      "cpu_avg": 12.25,
      "mem": 2048,
      "disk_rate": 0.5
    }
  ],
  "top_mem": [
    {
      "name": "Ardentwave (app.exe)",
      "pid": 9,
      "cpu_avg": 0.0,
      "mem": 4096,
      "disk_rate": 0.0
    }
  ],
  "diagnostics": [
    {
      "rule": "bg_cpu",
      "severity": "warning",
      "title": "Uso de CPU em segundo plano",
      "problem": "p",
      "component": null,
      "pid": null,
      "metric": "35.0% de CPU",
      "impact": "i",
      "action": "Feche \"x\"",
      "risk": "low",
      "requires_admin": false,
      "reversible": false,
      "reason": "r"
    }
  ],
  "events": [
    {
      "id": "op-1",
      "batch_id": null,
      "category": "process",
      "description": "Perfil Escritório: fechar aplicativos",
      "risk": "medium",
      "requires_admin": false,
      "status": "succeeded",
      "before": {
        "targets": 1
      },
      "after": null,
      "message": null,
      "reversible": false,
      "started_at": 1765000000000,
      "duration_ms": 3
    },
    {
      "id": "op-2",
      "batch_id": null,
      "category": "process",
      "description": "Fechar -x.exe (PID 5)",
      "risk": "medium",
      "requires_admin": false,
      "status": "failed",
      "before": {
        "targets": 1
      },
      "after": null,
      "message": "processo 5 já encerrado",
      "reversible": false,
      "started_at": 1765000000000,
      "duration_ms": 3
    }
  ],
  "failures": [
    {
      "id": "op-2",
      "batch_id": null,
      "category": "process",
      "description": "Fechar -x.exe (PID 5)",
      "risk": "medium",
      "requires_admin": false,
      "status": "failed",
      "before": {
        "targets": 1
      },
      "after": null,
      "message": "processo 5 já encerrado",
      "reversible": false,
      "started_at": 1765000000000,
      "duration_ms": 3
    }
  ],
  "maintenance": [
    "Liberar espaço na unidade C:\\ (10% livre)."
  ]
})json";
    const auto text = report_pretty_json(fixed_report());
    // report_pretty_json can fail, hence the check before the text is compared.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, expected);
    // The same keys in the same order as the compact form the page reads.
    EXPECT_EQ(aw::ordered_json::parse(*text), business_report_json(fixed_report()));
}

// The file is read in binary so the CSV's CRLF line ends are compared byte for byte.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(ReportExportFile, WritesTheChosenFormatIntoANewFolderAndNeverOverAnExistingName) {
    TempFolder dir;
    // None of these folders exist yet, and the export creates the whole chain.
    const fs::path reports = dir.path() / "Docs" / "Ardentwave" / "Relatorios";
    BusinessReport report = fixed_report();
    const auto csv = write_report_export(reports, report, "csv");
    ASSERT_TRUE(csv.has_value()) << csv.error().display();
    // The host estação-1 loses its ç and ã in the file name.
    EXPECT_EQ(*csv, reports / "ardentwave-estao-1-1765000000123.csv");
    EXPECT_EQ(read_file(*csv), report_csv(report));

    // The name is taken: the file is created, never opened, so the first
    // export stays and the next takes the next free name.
    const std::string first = read_file(*csv);
    // Changing the report makes the second export's text differ, so reading the first file again
    // shows whether it was overwritten.
    report.maintenance = {"outra"};
    const auto again = write_report_export(reports, report, "csv");
    ASSERT_TRUE(again.has_value()) << again.error().display();
    EXPECT_EQ(*again, reports / "ardentwave-estao-1-1765000000123 (2).csv");
    EXPECT_EQ(read_file(*again), report_csv(report));
    EXPECT_EQ(read_file(*csv), first);
    const auto third = write_report_export(reports, report, "csv");
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(third->filename(), "ardentwave-estao-1-1765000000123 (3).csv");

    // Numbering depends on the whole file name, so the first JSON export takes the plain name even
    // though three CSV names are taken.
    const auto json = write_report_export(reports, report, "json");
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(json->filename(), "ardentwave-estao-1-1765000000123.json");
    EXPECT_EQ(read_file(*json), report_pretty_json(report).value());
}

// Count 0 keeps the name. Count n inserts " (n+1)" before the last extension, or at the end when
// there is none. Count 1000 gives an empty name.
TEST(NumberedFileName, CountsFromTwoBeforeTheExtension) {
    EXPECT_EQ(numbered_file_name("a-1.csv", 0), "a-1.csv");
    EXPECT_EQ(numbered_file_name("a-1.csv", 1), "a-1 (2).csv");
    EXPECT_EQ(numbered_file_name("a-1.json", 9), "a-1 (10).json");
    EXPECT_EQ(numbered_file_name("sem-extensao", 1), "sem-extensao (2)");
    EXPECT_EQ(numbered_file_name("a.csv", 1000), "");
}

// A link in the folders' path or at the name the next export would take. From
// Ardentwave down the folders are the program's own: a link there fails the
// export. Above them the folders are the user's (Documents moved and linked
// back, the home reached through a link): the export goes into the link's
// target. A link at the name is never opened: the next free name is taken.
// Nothing outside is ever written.
struct PlantedLink {
    // {name} in at or written stands for the name the first CSV export would take, and it is
    // replaced before use.
    std::string name;
    // Where the link goes, relative to the test's folder, and what it points at.
    std::string at;
    std::string target;
    // Where the file is written, relative to the test's folder's real path;
    // empty when the export is refused.
    std::string written;
};

class ReportExportLink : public ::testing::TestWithParam<PlantedLink> {};

TEST_P(ReportExportLink, WritesOnlyIntoTheUsersRealFolder) {
    TempFolder dir;
    // The home is casa; in the link cases casa itself or a folder below it becomes a link.
    const fs::path reports = dir.path() / "casa" / "Docs" / "Ardentwave" / "Relatorios";
    // Every link points into fora or at alvo.csv there; after the export, that folder must still
    // hold only alvo.csv with its original text.
    const fs::path outside = dir.path() / "fora";
    fs::create_directories(outside);
    std::ofstream(outside / "alvo.csv") << "original";
    // These are real folders for the Documents and home links to point at.
    fs::create_directories(dir.path() / "casa-real");
    fs::create_directories(dir.path() / "MeusDocs");
    const std::string csv_name = "ardentwave-estao-1-1765000000123.csv";
    const auto named = [&](std::string text) {
        // Only the first {name} in a text is replaced, and each case has at most one.
        if (const auto at = text.find("{name}"); at != std::string::npos) text.replace(at, 6, csv_name);
        return text;
    };

    const PlantedLink& c = GetParam();
    const fs::path at = dir.path() / named(c.at);
    fs::create_directories(at.parent_path());
    std::error_code ec;
    const fs::path target = dir.path() / c.target;
    // A directory target needs a directory link; fora/novo.csv does not exist, so that case makes
    // a dangling file link.
    if (fs::is_directory(target)) fs::create_directory_symlink(target, at, ec);
    else fs::create_symlink(target, at, ec);
    // Without link support the case is skipped rather than failed.
    if (ec) GTEST_SKIP() << "this file system cannot make links: " << ec.message();

    const auto r = write_report_export(reports, fixed_report(), "csv");
    // An empty written means the export must fail with an Io error.
    if (c.written.empty()) {
        ASSERT_FALSE(r.has_value()) << r->string();
        EXPECT_EQ(r.error().kind(), ErrorKind::Io);
    } else {
        ASSERT_TRUE(r.has_value()) << r.error().display();
        // The returned path is resolved through the links and through the test folder's own path,
        // which is why it is compared with the canonical folder; for the Documents link it lies
        // under MeusDocs, not casa/Docs.
        EXPECT_EQ(*r, fs::canonical(dir.path()) / named(c.written));
        EXPECT_EQ(read_file(*r), report_csv(fixed_report()));
    }
    EXPECT_EQ(read_file(outside / "alvo.csv"), "original");
    std::vector<fs::path> in_outside;
    for (const auto& e : fs::recursive_directory_iterator(outside)) in_outside.push_back(e.path());
    EXPECT_EQ(in_outside, std::vector<fs::path>{outside / "alvo.csv"});
}

// A link at Relatorios or Ardentwave is refused, and a link at Docs or at the home is followed
// into its target. A link at the file name, to a file or to nothing, pushes the export to the (2)
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportExportLink,
    ::testing::Values(
        PlantedLink{"RelatoriosIsALink", "casa/Docs/Ardentwave/Relatorios", "fora", ""},
        PlantedLink{"ArdentwaveIsALink", "casa/Docs/Ardentwave", "fora", ""},
        PlantedLink{"DocumentsIsALink", "casa/Docs", "MeusDocs", "MeusDocs/Ardentwave/Relatorios/{name}"},
        PlantedLink{"TheHomeIsALink", "casa", "casa-real", "casa-real/Docs/Ardentwave/Relatorios/{name}"},
        PlantedLink{"TheNameIsALinkToAFile", "casa/Docs/Ardentwave/Relatorios/{name}", "fora/alvo.csv",
                    "casa/Docs/Ardentwave/Relatorios/ardentwave-estao-1-1765000000123 (2).csv"},
        PlantedLink{"TheNameIsADanglingLink", "casa/Docs/Ardentwave/Relatorios/{name}", "fora/novo.csv",
                    "casa/Docs/Ardentwave/Relatorios/ardentwave-estao-1-1765000000123 (2).csv"}),
    [](const auto& info) { return info.param.name; });

// An elevated export with the user's folder (Documents) set by the user's own
// settings: it goes only where its user could write. The fixture stands for
// the machine: "Windows" a system folder, "Users" the profiles with "eu" the
// user's own, "D" another drive. Refused cases create nothing anywhere.
struct ElevatedDocuments {
    std::string name;
    // Documents, relative to the fixture ("{root}" is the volume's root);
    // `link` makes it a link to `target` first.
    std::string documents;
    std::string target;
    // Where the reports folder ends up, relative to the fixture's real path;
    // empty: refused, naming `refused_as`.
    std::string reports;
    std::string refused_as;
};

class ElevatedExport : public ::testing::TestWithParam<ElevatedDocuments> {
protected:
    // Builds the machine: a system folder with one child, a profiles folder holding the user's own
    // profile and another user's, and a second drive.
    void SetUp() override {
        for (const char* folder : {"Windows/System32", "Users/eu", "Users/outro/Documents", "D/Docs"})
            fs::create_directories(dir_.path() / folder);
        // The limits are canonical paths, the same form in which the test expects the export's
        // folder.
        limits_.system = {fs::canonical(dir_.path() / "Windows")};
        limits_.profiles = fs::canonical(dir_.path() / "Users");
        limits_.own_profile = fs::canonical(dir_.path() / "Users/eu");
    }

    // The listing is sorted so that two listings of the same tree compare equal; a refused export
    // must leave it unchanged.
    std::vector<fs::path> listing() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::recursive_directory_iterator(dir_.path())) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }

    TempFolder dir_;
    win::SystemFolders limits_;
};

TEST_P(ElevatedExport, WritesOnlyWhereTheUserCouldWrite) {
    const ElevatedDocuments& c = GetParam();
    // The root of the volume that holds the test folder, used when documents is {root}.
    const fs::path root = dir_.path().root_path();
    const fs::path documents = c.documents == "{root}" ? root : dir_.path() / c.documents;
    if (!c.target.empty()) {
        std::error_code ec;
        // Documents is made a link to the target folder, and the case is skipped if the link
        // cannot be made.
        fs::create_directory_symlink(dir_.path() / c.target, documents, ec);
        if (ec || !fs::is_symlink(documents)) GTEST_SKIP() << "this file system cannot make links";
    }
    // The drive root lies outside the test folder, so the listing cannot see it; this flag lets
    // the check below run only when Ardentwave was not there before.
    const bool root_had_ours = fs::exists(root / "Ardentwave");
    const auto before = listing();

    // Passing the limits makes the export apply the elevated rules; the other calls here pass
    // none.
    const auto r = write_report_export(documents / "Ardentwave" / "Relatorios", fixed_report(), "csv", &limits_);
    if (c.reports.empty()) {
        ASSERT_FALSE(r.has_value()) << r->string();
        EXPECT_EQ(r.error().kind(), ErrorKind::Denied);
        const std::string text = r.error().display();
        // Only the prefix and the suffix are checked, leaving the text inside the parentheses
        // free.
        EXPECT_TRUE(text.starts_with("Operação bloqueada: a pasta de relatórios ficaria " + c.refused_as + " ("))
            << text;
        EXPECT_TRUE(text.ends_with("); como administrador, o Ardentwave só grava relatórios nas pastas do próprio "
                                   "usuário"))
            << text;
        EXPECT_EQ(listing(), before);
        if (!root_had_ours) {
            EXPECT_FALSE(fs::exists(root / "Ardentwave"));
        }
    } else {
        ASSERT_TRUE(r.has_value()) << r.error().display();
        // In the linked case the folder lands under the target, D/Docs, and not under Users/eu.
        EXPECT_EQ(r->parent_path(), fs::canonical(dir_.path()) / c.reports);
        EXPECT_EQ(read_file(*r), report_csv(fixed_report()));
    }
}

// Allowed: the user's own profile, another drive, a link from the profile to another drive, and
// missing folders inside the profile. Refused: a drive root; a system folder or anything under it,
// existing or not, whether reached directly, by link or by ".."; another user's profile; and the
// profiles folder itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElevatedExport,
    ::testing::Values(
        ElevatedDocuments{"TheUsersOwnDocuments", "Users/eu/Documents", "", "Users/eu/Documents/Ardentwave/Relatorios",
                          ""},
        ElevatedDocuments{"AnotherDrive", "D/Docs", "", "D/Docs/Ardentwave/Relatorios", ""},
        ElevatedDocuments{"MovedToAnotherDriveAndLinkedBack", "Users/eu/Documents", "D/Docs",
                          "D/Docs/Ardentwave/Relatorios", ""},
        ElevatedDocuments{"MissingFoldersAreMadeInTheProfile", "Users/eu/Novo/Docs", "",
                          "Users/eu/Novo/Docs/Ardentwave/Relatorios", ""},
        ElevatedDocuments{"TheDriveRoot", "{root}", "", "", "na raiz de uma unidade"},
        ElevatedDocuments{"ASystemFolder", "Windows", "", "", "em uma pasta do sistema"},
        ElevatedDocuments{"InsideASystemFolder", "Windows/System32", "", "", "em uma pasta do sistema"},
        ElevatedDocuments{"MissingInsideASystemFolder", "Windows/Nova/Docs", "", "", "em uma pasta do sistema"},
        ElevatedDocuments{"LinkedToASystemFolder", "Users/eu/Documents", "Windows/System32", "",
                          "em uma pasta do sistema"},
        ElevatedDocuments{"DotDotIntoASystemFolder", "Users/eu/../../Windows", "", "", "em uma pasta do sistema"},
        ElevatedDocuments{"AnotherUsersProfile", "Users/outro/Documents", "", "", "no perfil de outro usuário"},
        ElevatedDocuments{"TheProfilesFolder", "Users", "", "", "no perfil de outro usuário"}),
    [](const auto& info) { return info.param.name; });

// Format names are matched exactly, so JSON and Csv fail just like xml and the empty text, and the
// reports folder is never created.
TEST(ReportExportFile, AnyOtherFormatIsRefusedBeforeTheFolderIsMade) {
    TempFolder dir;
    const fs::path reports = dir.path() / "Relatorios";
    for (const std::string format : {"JSON", "Csv", "xml", ""}) {
        const auto r = write_report_export(reports, fixed_report(), format);
        ASSERT_FALSE(r.has_value()) << format;
        EXPECT_EQ(r.error().display(), "Parâmetro inválido: formato deve ser json ou csv");
    }
    EXPECT_FALSE(fs::exists(reports));
}

TEST(ReportExportFile, AFolderThatCannotBeMadeIsAnIoError) {
    TempFolder dir;
    // A regular file stands where a folder must be made, so creating Relatorios under it fails.
    std::ofstream(dir.path() / "file") << "x";
    const auto r = write_report_export(dir.path() / "file" / "Relatorios", fixed_report(), "csv");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), ErrorKind::Io);
}

// u8string yields char8_t, so the bytes are copied into a std::string to compare with the UTF-8
// text passed to the shell.
std::string text_of(const fs::path& p) {
    const auto u8 = p.u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

// Each test gets a fresh folder; reports_ and file_ are only paths until make_reports creates the
// folder and one file in it.
class RevealReport : public ::testing::Test {
protected:
    void SetUp() override {
        reports_ = dir_.path() / "Ardentwave" / "Relatorios";
        file_ = reports_ / "ardentwave-pc-1.csv";
    }
    void make_reports() {
        fs::create_directories(reports_);
        std::ofstream(file_) << "x";
    }
    // The path is given twice, as a path and as its UTF-8 text; shell_ collects program starts in
    // its starts list.
    Result<void> reveal(const fs::path& p) {
        return reveal_report(reports_, p, text_of(p), shell_, system_);
    }

    TempFolder dir_;
    fs::path reports_;
    fs::path file_;
    test_support::FakeShell shell_;
    test_support::FakeSystem system_;
};

// make_reports is not called, so the reports folder itself is missing.
TEST_F(RevealReport, BeforeAnyExportTheFolderIsNotFound) {
    const auto r = reveal(file_);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "Não encontrado: pasta de relatórios");
}

TEST_F(RevealReport, StartsExplorerByItsFullPathWithTheCanonicalFileSelected) {
    make_reports();
    fs::create_directories(reports_ / "sub");
    // The asked path goes into sub and back out again through "." and "..", yet it resolves to
    // file_.
    const auto shown = reveal(reports_ / "." / "sub" / ".." / file_.filename());
    ASSERT_TRUE(shown.has_value()) << shown.error().display();
    ASSERT_FALSE(shell_.starts.empty());
    const auto& req = shell_.starts.back();
    // Explorer is started by its full path, with /select, and the file's final path as separate
    // arguments.
    EXPECT_EQ(req.program, "C:\\Windows\\explorer.exe");
    ASSERT_EQ(req.args.size(), 2u);
    EXPECT_EQ(req.args[0], "/select,");
    EXPECT_EQ(req.args[1], text_of(win::final_path(file_).value()));
    // The final path's text must carry no extended-length prefix.
    EXPECT_FALSE(req.args[1].starts_with("\\\\?\\"));
}

// Documents moved and linked back: the exported file is shown, asked for by
// the path the export gave or through the link.
TEST_F(RevealReport, AFileExportedThroughALinkedDocumentsFolderIsShown) {
    fs::create_directories(dir_.path() / "MeusDocs");
    std::error_code ec;
    fs::create_directory_symlink(dir_.path() / "MeusDocs", dir_.path() / "Docs", ec);
    if (ec) GTEST_SKIP() << "this file system cannot make links: " << ec.message();
    const fs::path reports = dir_.path() / "Docs" / "Ardentwave" / "Relatorios";
    const auto written = write_report_export(reports, fixed_report(), "csv");
    ASSERT_TRUE(written.has_value()) << written.error().display();
    // Both the path the export returned and the same name reached through the Docs link select the
    // file by the path the export returned.
    for (const fs::path& asked : {*written, reports / written->filename()}) {
        const auto shown = reveal_report(reports, asked, text_of(asked), shell_, system_);
        ASSERT_TRUE(shown.has_value()) << shown.error().display();
        EXPECT_EQ(shell_.starts.back().args.at(1), text_of(*written));
    }
}

// display is the whole expected error text; "{path}" stands for the not-found message built from
// the asked path.
struct Refusal {
    std::string name;
    std::string display;
};

class RevealRefusal : public RevealReport, public ::testing::WithParamInterface<Refusal> {
protected:
    // The path each case asks for; none skips the case where the file system
    // cannot make it.
    std::optional<fs::path> path_for(const std::string& name) {
        // A file that does not exist inside the folder gives a not-found error naming that path.
        if (name == "MissingFileInside") return reports_ / "nao-existe.csv";
        // A real file one level up, reached from inside the folder through "..".
        if (name == "DotDotOut") {
            std::ofstream(dir_.path() / "Ardentwave" / "segredo.txt") << "x";
            return reports_ / ".." / "segredo.txt";
        }
        // The reports folder's path text is a prefix of this one, yet the file is not inside the
        // reports folder.
        if (name == "SiblingWithTheSamePrefix") {
            fs::create_directories(dir_.path() / "Ardentwave" / "Relatorios-antigos");
            std::ofstream(dir_.path() / "Ardentwave" / "Relatorios-antigos" / "a.csv") << "x";
            return dir_.path() / "Ardentwave" / "Relatorios-antigos" / "a.csv";
        }
        // A link inside the folder that points to a file outside it.
        if (name == "LinkOut") {
            std::ofstream(dir_.path() / "fora.txt") << "x";
            std::error_code ec;
            fs::create_symlink(dir_.path() / "fora.txt", reports_ / "link.csv", ec);
            if (ec || !fs::is_symlink(reports_ / "link.csv")) return std::nullopt;
            return reports_ / "link.csv";
        }
        if (name == "TheFolderIsALink") {
            // The reports folder replaced by a link to a folder of the user's.
            fs::create_directories(dir_.path() / "Outra");
            std::ofstream(dir_.path() / "Outra" / "carta.docx") << "x";
            // make_reports has already run, so the real folder is removed before the link takes
            // its name.
            fs::remove_all(reports_);
            std::error_code ec;
            fs::create_directory_symlink(dir_.path() / "Outra", reports_, ec);
            if (ec || !fs::is_symlink(reports_)) return std::nullopt;
            return reports_ / "carta.docx";
        }
        // This is inside the folder but is not a file.
        if (name == "AFolderInside") {
            fs::create_directories(reports_ / "pasta");
            return reports_ / "pasta";
        }
        if (name == "TheFolderItself") return reports_;
        // An unknown case name also skips.
        return std::nullopt;
    }
};

TEST_P(RevealRefusal, RefusesAnythingButAFileInsideTheFolder) {
    make_reports();
    const auto path = path_for(GetParam().name);
    if (!path) GTEST_SKIP() << "this file system cannot make the case";
    const auto r = reveal(*path);
    ASSERT_FALSE(r.has_value());
    std::string expected = GetParam().display;
    if (expected == "{path}") expected = "Não encontrado: " + text_of(*path);
    EXPECT_EQ(r.error().display(), expected);
    // No refusal may start any program.
    EXPECT_TRUE(shell_.starts.empty());
}

// Anything that resolves outside the folder is blocked, a missing file inside it is not found, and
// a folder, the reports folder included, is not a file.
INSTANTIATE_TEST_SUITE_P(
    Cases, RevealRefusal,
    ::testing::Values(Refusal{"MissingFileInside", "{path}"},
                      Refusal{"DotDotOut", "Operação bloqueada: caminho fora da pasta de relatórios"},
                      Refusal{"SiblingWithTheSamePrefix", "Operação bloqueada: caminho fora da pasta de relatórios"},
                      Refusal{"LinkOut", "Operação bloqueada: caminho fora da pasta de relatórios"},
                      Refusal{"TheFolderIsALink", "Operação bloqueada: caminho fora da pasta de relatórios"},
                      Refusal{"AFolderInside", "Arquivo não existe"},
                      Refusal{"TheFolderItself", "Arquivo não existe"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace aw::business
