#include "ui/main/captions.h"

namespace velcor::ui {

namespace {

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
};

}  // namespace

std::span<const CaptionEntry> EditionCaptions() { return kCaptions; }

}  // namespace velcor::ui
