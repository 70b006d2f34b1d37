/*
 * Builds a page of checkboxes, edits and labels at fixed positions and fills it from one readings
 * struct at a time. The constructor creates the controls, places the page on the sheet and
 * registers it with the TDiags object last, because ShowReadings writes through the control
 * pointers without testing them for null. Once the controls show a reading, it is passed on to the
 * optional OnReadings callback. Destroying the page takes the registration back.
 */
#include "app/DiagsPage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "app/DiagsPageWidgets.h"

namespace swc {

namespace {

constexpr int kEditWidth = 121;
constexpr int kEditHeight = 21;
constexpr int kBoxX = 16;

// n counts from 1: box 1 sits at 24, box 2 at 47 and box 19 at 24 + 23 * 18 = 438. With a box
// height of 17 the last one ends at 455, inside the groups' 465.
int BoxY(int n) { return 24 + 23 * (n - 1); }

// Used by both checkbox groups, so the order must agree with kActualNames and with the index
// ranges the constructor picks out: 0 to 3, then 4 to 15 for the pull-ups, then 16 to 18.
constexpr const char* kCaptions[19] = {"Accessory", "Illumination", "Parkbrake", "ReverseGear", "AN1-PU1",
                                       "AN1-PU2",   "AN1-PU3",      "AN2-PU1",   "AN2-PU2",     "AN2-PU3",
                                       "AN3-PU1",   "AN3-PU2",      "AN3-PU3",   "AN4-PU1",     "AN4-PU2",
                                       "AN4-PU3",   "J1",           "J2",        "J3"};
constexpr const char* kActualNames[19] = {
    "cbAccessory", "cbIllumination", "cbParkbrake", "cbReversegear", "cbAN1PU1", "cbAN1PU2", "cbAN1PU3",
    "cbAN2PU1",    "cbAN2PU2",       "cbAN2PU3",    "cbAN3PU1",      "cbAN3PU2", "cbAN3PU3", "cbAN4PU1",
    "cbAN4PU2",    "cbAN4PU3",       "cbJ1",        "cbJ2",          "cbJ3"};

QGroupBox* Group(QWidget* parent, const char* name, const char* caption, int x, int y, int w, int h) {
    auto* group = new QGroupBox(QString::fromLatin1(caption), parent);
    group->setObjectName(QString::fromLatin1(name));
    group->setGeometry(x, y, w, h);
    return group;
}

QLineEdit* Edit(QWidget* parent, const char* name, const char* caption, int x, int y) {
    return CaptionedEdit(parent, name, QString::fromLatin1(caption), x, y, kEditWidth, kEditHeight);
}

void SetText(QLineEdit* edit, const std::string& text) { edit->setText(QString::fromStdString(text)); }

}  // namespace

DiagsPage::DiagsPage(QWidget* sheet, TDiags& diags) : QWidget(sheet), diags_(diags) {
    setObjectName(QStringLiteral("DiagsPage"));

    GroupBox4 = Group(this, "GroupBox4", "Requested", 19, 16, 112, 465);
    for (int n = 1; n <= 19; ++n) {
        const QByteArray name = "CheckBox" + QByteArray::number(n);
        QCheckBox* box =
            NamedCheckBox(GroupBox4, name.constData(), QString::fromLatin1(kCaptions[n - 1]), kBoxX, BoxY(n));
        // Only boxes 5 to 16 can be clicked. Their tag runs from 1 to 12: CheckBox5 (AN1-PU1) gets
        // 1 and CheckBox16 (AN4-PU3) gets 12.
        if (n <= 4 || n >= 17)
            box->setEnabled(false);
        else
            box->setProperty("tag", n - 4);
        Requested[n - 1] = box;
    }

    GroupBox3 = Group(this, "GroupBox3", "Actual", 138, 16, 112, 465);
    // Holds the boxes just long enough for one loop to build them all; the members below then take
    // over the pointers by index.
    std::array<QCheckBox*, 19> actual{};
    for (int n = 1; n <= 19; ++n) {
        actual[n - 1] = NamedCheckBox(GroupBox3, kActualNames[n - 1], QString::fromLatin1(kCaptions[n - 1]),
                                      kBoxX, BoxY(n));
        // They show what the box reports; a click must not make them say otherwise.
        actual[n - 1]->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The mouse attribute does not stop the keyboard: a box with focus could still be toggled
        // with the space bar.
        actual[n - 1]->setFocusPolicy(Qt::NoFocus);
    }
    cbAccessory = actual[0];
    cbIllumination = actual[1];
    cbParkbrake = actual[2];
    cbReversegear = actual[3];
    // The end is exclusive, so this copies the twelve entries 4 to 15. std::copy does not check
    // the target, so kPullUpBoxes must be at least 12.
    std::copy(actual.begin() + 4, actual.begin() + 16, cbPullUps.begin());
    cbJ1 = actual[16];
    cbJ2 = actual[17];
    cbJ3 = actual[18];

    GroupBox2 = Group(this, "GroupBox2", "Misc", 257, 16, 417, 194);
    VehicleEdit = Edit(GroupBox2, "VehicleEdit", "Vehicle Identified", 16, 38);
    RadioTypeEdit = Edit(GroupBox2, "RadioTypeEdit", "Radio Identified", 152, 38);
    TempEdit = Edit(GroupBox2, "TempEdit", "Core Temp", 16, 75);
    CANMsgsSecEdit = Edit(GroupBox2, "CANMsgsSecEdit", "CAN Msgs/sec", 152, 75);
    StalkBtnEdit = Edit(GroupBox2, "StalkBtnEdit", "Stalk Btn", 16, 119);
    StalkReleaseDelayEdit = Edit(GroupBox2, "StalkReleaseDelayEdit", "Stalk Release Delay", 152, 119);
    SpeedEdit = Edit(GroupBox2, "SpeedEdit", "Speed", 16, 157);

    GroupBox1 = Group(this, "GroupBox1", "Analogs", 257, 247, 417, 232);
    VRefEdit = Edit(GroupBox1, "VRefEdit", "VRef", 16, 35);
    // A read-only edit like its neighbours, not a QLabel; ShowReadings fills it the same way.
    an_pv_lbl = Edit(GroupBox1, "an_pv_lbl", "Pullup Voltage", 152, 35);
    IgnSenseEdit = Edit(GroupBox1, "IgnSenseEdit", "IgnSense", 293, 35);
    ANEdits[0] = Edit(GroupBox1, "AN1Edit", "AN1", 16, 76);
    ANEdits[1] = Edit(GroupBox1, "AN2Edit", "AN2", 152, 76);
    ANEdits[2] = Edit(GroupBox1, "AN3Edit", "AN3", 293, 76);
    ANEdits[3] = Edit(GroupBox1, "AN4Edit", "AN4", 16, 116);
    AN5Edit = Edit(GroupBox1, "AN5Edit", "AN5", 152, 116);
    S14Edit = Edit(GroupBox1, "S14Edit", "S14", 16, 156);
    S48Edit = Edit(GroupBox1, "S48Edit", "S48", 152, 156);
    PULabels[0] = NamedLabel(GroupBox1, "AN1PULbl", QStringLiteral("AN1PU:"), 296, 112);
    PULabels[1] = NamedLabel(GroupBox1, "AN2PULbl", QStringLiteral("AN2PU:"), 296, 131);
    PULabels[2] = NamedLabel(GroupBox1, "AN3PULbl", QStringLiteral("AN3PU:"), 296, 150);
    PULabels[3] = NamedLabel(GroupBox1, "AN4PULbl", QStringLiteral("AN4PU:"), 296, 169);

    FillSheet(sheet, this);
    diags_.SetView(this);
}

// Keeps diags_ from calling a page that is gone. As diags_ is a reference, the TDiags object has
// to outlive the page.
DiagsPage::~DiagsPage() { diags_.SetView(nullptr); }

// Only the "Actual" group follows the reading; the Requested boxes are left as they are. The loops
// are bounded by the page's own arrays, so the matching arrays in r must be at least as long.
void DiagsPage::ShowReadings(const DiagReadings& r) {
    for (std::size_t i = 0; i < PULabels.size(); ++i)
        PULabels[i]->setText(QString::fromStdString(r.anPuLabel[i]));
    SetText(VehicleEdit, r.vehicle);
    SetText(CANMsgsSecEdit, r.canMsgsSec);
    cbAccessory->setChecked(r.accessory);
    cbIllumination->setChecked(r.illumination);
    cbParkbrake->setChecked(r.parkbrake);
    cbReversegear->setChecked(r.reverseGear);
    SetText(SpeedEdit, r.speed);
    SetText(StalkBtnEdit, r.stalkBtn);
    SetText(StalkReleaseDelayEdit, r.stalkReleaseDelay);
    for (std::size_t i = 0; i < ANEdits.size(); ++i) SetText(ANEdits[i], r.an[i]);
    SetText(AN5Edit, r.an5);
    SetText(S14Edit, r.s14);
    SetText(S48Edit, r.s48);
    SetText(IgnSenseEdit, r.ignSense);
    SetText(TempEdit, r.temp);
    SetText(VRefEdit, r.vref);
    for (std::size_t i = 0; i < cbPullUps.size(); ++i) cbPullUps[i]->setChecked(r.pullUps[i]);
    cbJ1->setChecked(r.j[0]);
    cbJ2->setChecked(r.j[1]);
    cbJ3->setChecked(r.j[2]);
    SetText(RadioTypeEdit, r.radioType);
    SetText(an_pv_lbl, r.pullupVoltage);
    // Runs last, so a listener finds the controls already up to date. The test is needed because
    // calling an empty std::function throws.
    if (OnReadings) OnReadings(r);
}

}  // namespace swc
