/*
 * Holds the program's edition-dependent text tables: captions that the English edition puts in
 * place of the designed Chinese ones, tool-tip hints added to controls, texts added to the design
 * keyed by AddedTextId, and the column heads of the production records' table. All texts are UTF-8
 * literals turned into QString with fromUtf8. The lookups scan their table linearly, return the
 * first match and give an empty QString when nothing matches. The two entry types order their
 * languages differently: CaptionEntry puts the Chinese caption before the English one, while
 * AddedTextEntry puts English first, so a new row must follow its own table's order.
 */
#include "ui/main/captions.h"

#include <cstring>

namespace velcor::ui {

namespace {

// Rows are control name, Chinese caption, English caption; only the span from EditionCaptions
// exposes this table, and nothing here depends on the order of the rows.
constexpr CaptionEntry kCaptions[] = {
    {"SpdBtnExit", "退出", "E&xit"},
    {"SpdBtnOpen", "&加载", "&Load"},
    {"SpdBtnOpenMore", "&加载更多文件", "&Load More"},
    {"SpdBtnDownLoad", "下载", "&Download"},
    {"AutoSpdBtn", "自动", "Auto"},
    {"SpdBtnBlankChk", "查空", "Blank"},
    {"SpdBtnErase", "擦除", "Erase"},
    {"SpdBtnProg", "编程", "Prog."},
    {"SpdBtnVerify", "校验", "Verify"},
    {"SpdBtnPrgLock", "写Lock Bits", "Write LockBit"},
    {"Label5", "MCU 型号：", "MCU Type: "},
    {"GroupBox2", "芯片设置", "Chip Setting"},
    {"GroupBox3", "烧写功能配置", "Programming Setting"},
    {"GroupBox4", "通讯设置", "Communication"},
    {"Label8", "Flash 容量：", "Flash Size: "},
    {"ChkBoxNtBlk", "启用非空报错功能", "Not Blank Error"},
    {"RadioGpVolt", " 接口电平 ", "Interface Voltage"},
    {"Label1", "启动延时(ms)： ", "Chip In Delay(ms): "},
    {"Label2", "序列号初值：", "Initial S/N :  "},
    {"Label3", "序列号增量：", "Gain of S/N:  "},
    {"Label4", "序列号地址：", "S/N Address:  "},
    {"Label6", "最大数量：", "Max. Num:  "},
    {"Label9", "选择设备：", "Select Device:  "},
    {"Label11", "上电延时(ms)：  ", "Power On Delay(ms):  "},
    {"Label13", "拿开芯片延时(ms)：  ", "Chip Off Delay(ms):   "},
    {"CheckBoxSN", "添加序列号功能", "Enable S/N Function"},
    {"ChkBoxPCSN", "允许联机序列号", "Enable On-Line S/N "},
    {"ChkBoxSNDP", "序列号十进制显示", "S/N Decimal Display "},
    {"ChkBoxSNRsv", "记录库预留序列号", "Reserve S/N"},
    {"SNOrderChk", "低字节存高地址", "Bigger Endian"},
    {"CheckBoxCtrl", "限制烧写总数", "Enable Number Limit"},
    {"CheckBoxSpd", "低速烧写", "Low Speed Prog."},
    {"ChkBoxAutoDet", "自动检测芯片（Auto IC Detection） ", "Auto Chip In/Off Detection "},
    {"ChkBoxPow", "编程完成后允许电源输出", "Enable VDD out after programmed. "},
    {"ChkBoxRun", "编程完成后启动芯片  ", "Run Chip after programmed."},
    {"ComboBoxCOM", "请选择通讯口......", "Please Select Device......"},
    {"BitBtnFindDev", "查找并连接设备", "Search and Connect"},
    {"StatusBarX.0", "文件校验和：", "File ACCSum:"},
    {"StatusBarX.1", "芯片校验和：", "Chip ACCSum:"},
    {"StatusBarX.3", "联机计数器：0", "Prog Counter:"},
    {"OtherCmdN7", "其他命令", "Other Command"},
    {"DisConnectX", "断开连接", "Disconnect"},
    {"OffLinMN8", "进入脱机监控烧写模式", "Enter Off-Line Monitoring Mode"},
    {"BarCmdN9", "条码扫描烧写", "BarCod Programming"},
    {"MStrBarPrg", "启动扫码烧写模式-单通道", "Start BarCode Programming"},
    {"MStrBarPrgX4", "启动扫码烧写模式-4通道", "BarCod Programming-X4"},
    {"ButtonFill", "数据填充", "Data Fill"},
    {"SpdBtnBsrPrgX", "启动二维码扫描烧写", "Start BarCode Scan And Program"},
    {"ChkBoxBarPrg", "使能条码烧写模式", "Enable BarCOde Programming"},
    {"MCUNameEdit", "Please Select Chip.....", "Please Select Chip....."},
    // Added to the design: the production records' menu items.
    {"ProductionRecords1", "生产记录", "Production Records"},
    {"RecordsSettings1", "记录库设置...", "Records Settings..."},
};

// Added hints: control, Chinese, English.
constexpr CaptionEntry kHints[] = {
    {"SpdBtnExit", "退出 (Ctrl+X)", "Exit (Ctrl+X)"},
    {"SpdBtnOpen", "加载主数据文件 (F3)", "Load Main Data File (F3)"},
    {"SpdBtnOpenMore", "加载更多数据文件", "Load More Data Files"},
    {"SpedBtnLdHSE", "加载HSE固件", "Load HSE Firmware"},
    {"SpdBtnDownLoad", "下载 (F4)", "Download (F4)"},
    {"AutoSpdBtn", "自动编程 (F5、空格、回车)", "Auto Program (F5, Space, Enter)"},
    {"SpdBtnBlankChk", "查空 (F7)", "Blank Check (F7)"},
    {"SpdBtnErase", "擦除芯片 (F8)", "Erase Chip (F8)"},
    {"SpdBtnProg", "编程 (F9)", "Programming (F9)"},
    {"SpdBtnVerify", "校验 (F10)", "Verification (F10)"},
    {"SpdBtnPrgLock", "写Lock Bits", "Write Lock Bits"},
    {"SpdBtnBsrPrgX", "启动二维码扫描烧写", "Start BarCode Scan And Program"},
    {"DevButton", "选择并确认芯片型号", "Select and confirm the chip"},
    {"ChkBoxSNRsv", "联机序列号按块从生产记录库中领取，同一任务在本工位或其它工位都不会重复发放。",
     "On-line serial numbers are taken in blocks from the production records, so no number is "
     "handed out twice, on this station or another on the same job."},
};

using enum AddedTextId;

// Rows are id, English, Chinese, the reverse of the caption tables. Both forms of a row must keep
// the same placeholders: RecordsUnreachableFor is filled by three chained arg() calls, which
// QString applies to %1, %2 and %3 in turn.
constexpr AddedTextEntry kAdded[] = {
    {RecordsOpen, "Records: %1", "记录库：%1"},
    {RecordsUnreachable, "Records: %1 unreachable, %2 queued", "记录库：%1 无法连接，%2 条记录等待发送"},
    {RecordsNotOpen, "Records: not open", "记录库：未打开"},
    {RecordsWord, "Records", "记录库"},
    {RecordsOffWord, "Records off", "记录库关闭"},
    {RecordsQueuedWord, "%1 queued", "%1 条待发"},
    {RecordsUnreachableFor, "Records: %1 unreachable, %2 queued for %3", "记录库：%1 无法连接，%2 条记录等待发往 %3"},
    {RecordsForwarding, "Records: %1, %2 queued record(s) being forwarded", "记录库：%1，%2 条待发记录正在发送"},
    {RecordsRefused, "Records: configuration refused, production stopped", "记录库：配置被拒绝，生产已停止"},
    {RecordsNotWritable, "Records: NOT WRITABLE - no new chip starts", "记录库：无法写入 - 不再开始新的芯片"},
    {RecordsNotWritableWord, "NOT RECORDED", "未记录"},
    {ChipTotals, "Total OK %1  NG %2", "总计 OK %1  NG %2"},
    {RecordsCannotOpen, "The production records could not be opened (see the log).", "生产记录库无法打开（详见信息窗口）。"},
    {RecordsBusy, "Channels are still working: wait until they finish, then change the records settings.",
     "通道仍在工作：请等待完成后再更改记录库设置。"},
    {RecordsTitle, "Production Records", "生产记录"},
    {RecordsOutcomeLabel, "Outcome:", "结果："},
    {RecordsOutcomeAll, "All", "全部"},
    {RecordsOutcomeOk, "Success", "成功"},
    {RecordsOutcomeFail, "Failures", "失败"},
    {RecordsCommandLabel, "Command:", "命令："},
    {RecordsCommandAll, "All", "全部"},
    {RecordsCommandChips, "Chips (auto, program, codes)", "芯片（自动、编程、条码）"},
    {RecordsPartLabel, "Part:", "型号："},
    {RecordsSerialLabel, "S/N:", "序列号："},
    {RecordsAny, "any", "任意"},
    {RecordsRefresh, "Refresh", "刷新"},
    {RecordsExport, "Export CSV...", "导出CSV..."},
    {RecordsExportTitle, "Export CSV", "导出CSV"},
    {RecordsToday, "Today's chips: %1", "今日芯片：%1"},
    {RecordsTodayNone, "Today's chips: none", "今日芯片：无"},
    {RecordsCount, "%1 record(s)", "%1 条记录"},
    {RecordsCountNewest, "%1 record(s); the newest %2 shown", "%1 条记录；显示最新 %2 条"},
    {RecordsWritten, "Records written to %1", "记录已写入 %1"},
    {RecordsCannotWrite, "Cannot write %1: %2", "无法写入 %1：%2"},
    {RecordsSerialNotNumber, "S/N: not a number", "序列号：不是数字"},
    {RecordsYieldChart, "Yield per socket", "各插座良率"},
    {RecordsFailureChart, "Failures by reason", "失败原因"},
    {RecordsYieldAxis, "Yield %", "良率 %"},
    {RecordsSocketAxis, "Socket", "插座"},
    {RecordsChipsAxis, "Chips", "芯片数"},
    {RecordsNoFailures, "no failures", "无失败"},
    {RecordsChartsOver, "Charts over the %1 record(s) shown", "图表基于显示的 %1 条记录"},
    {RecordsWeakSockets, "well below the other sockets: %1", "明显低于其它插座：%1"},
    {SettingsTitle, "Records Settings", "记录库设置"},
    {SettingsDatabase, "Database:", "数据库："},
    {SettingsStation, "Station:", "工位："},
    {SettingsDatabaseHint, "local SQLite file (Records/production.sqlite)", "本机SQLite文件（Records/production.sqlite）"},
    {SettingsStationHint, "host name", "主机名"},
    {SettingsHint,
     "A line's shared database: postgresql://user@host/db. The password goes in ~/.pgpass.\n"
     "The new store is used from the next chip on.",
     "产线共享数据库：postgresql://user@host/db。密码请写入 ~/.pgpass。\n"
     "新的记录库从下一颗芯片起使用。"},
};

}  // namespace

// The spans view arrays with static storage, so they remain valid for the whole run.
std::span<const CaptionEntry> EditionCaptions() { return kCaptions; }

std::span<const AddedTextEntry> AddedTexts() { return kAdded; }

std::span<const CaptionEntry> AddedHints() { return kHints; }

// The control name must be a non-null C string for strcmp. AddedHint("SpdBtnOpen",
// Edition::English) finds the second row and returns "Load Main Data File (F3)"; every other
// edition takes the designed (Chinese) column, and a control with no row gives an empty string.
QString AddedHint(const char* control, Edition edition) {
    for (const CaptionEntry& h : kHints)
        if (std::strcmp(h.control, control) == 0)
            return QString::fromUtf8(edition == Edition::English ? h.english : h.designed);
    return {};
}

// Each id has one row, so the first match is the only one; an id with no row yields an empty
// string.
QString AddedText(AddedTextId id, Edition edition) {
    for (const AddedTextEntry& t : kAdded)
        if (t.id == id) return QString::fromUtf8(edition == Edition::English ? t.english : t.chinese);
    return {};
}

QStringList RecordColumnHeads(Edition edition) {
    // Fifteen pairs, each holding the English head at index 0 and the Chinese head at index 1; the
    // returned list keeps this order, which is the order of the table's columns.
    static const char* const kHeads[][2] = {
        {"Start (UTC)", "开始时间(UTC)"}, {"Station", "工位"},   {"Ch", "通道"},         {"Port", "端口"},
        {"Unit", "烧写器"},             {"Part", "型号"},      {"Command", "命令"},     {"S/N", "序列号"},
        {"Code", "条码"},               {"Outcome", "结果"},   {"Status", "状态码"},    {"ms", "毫秒"},
        {"SHA-256 (main)", "SHA-256 (主Flash)"}, {"Project", "工程文件"}, {"Job", "任务"},
    };
    QStringList out;
    // The edition chooses the index once and uses it for every pair, so the list never mixes the
    // two languages.
    for (const auto& h : kHeads) out << QString::fromUtf8(h[edition == Edition::English ? 0 : 1]);
    return out;
}

QString ChipTotalsText(std::uint32_t ok, std::uint32_t ng, Edition edition) {
    // QString::arg fills the lowest-numbered placeholder first, so ok goes into %1 and ng into %2
    // in both languages.
    return AddedText(AddedTextId::ChipTotals, edition).arg(ok).arg(ng);
}

}  // namespace velcor::ui
