// Types of the core module (core/swc-core.js). The page loads it by URL at run time, so the
// type check of web/ does not depend on a build of the core.

export type Press = 'short' | 'long';
// By what can be done with the box; 'recovery' and 'otherproduct' can only be updated.
export type Mode = 'none' | 'configurable' | 'diagnostics' | 'recovery' | 'otherproduct';
export type LinkState = 'idle' | 'opening' | 'connecting' | 'ready' | 'busy' | 'lost';
// nobackup: the backup before the write could not be written, so nothing was sent.
// Only 'verified', 'failed' and 'notverified' may have changed what the box holds.
export type WriteOutcome =
  | 'unchanged' | 'verified' | 'failed' | 'nobackup' | 'needsconsent' | 'noheadunit' | 'refused' | 'lost'
  | 'timedout' | 'notverified';
export type ConsentKind = 'otherbox' | 'cannotshow';
// What an update needs a Yes for: the file's software does not name this product, or the
// box runs another product's application.
export type UpdateConsentKind = 'otherproductfile' | 'otherproductbox';

/** The service report a box model answers from: which box, saved when, by what. */
export interface ReportShown { box: string; savedUtc: string; system: string; toolVersion: string }

export interface BoxInfo {
  simulated: boolean;
  /** The service report shown in place of a box; null for a box or the virtual interface. */
  report: ReportShown | null;
  mode: Mode;
  commName: string;
  product: string | null;
  softwareVersion: number;
  version: string;
  date: string;
  productId: number;
  configRead: boolean;
  vehicleId: number;
  vehicleName: string;
  headunit: { index: number; id: number; name: string } | null;
  /** The stored-data counts line: "1 valid record, 2 deleted, 22 empty, 0 invalid". */
  storedData: string;
  valid: number;
  deleted: number;
  empty: number;
  invalid: number;
  canConfigure: boolean;
  canUpdate: boolean;
  /** Why the buttons read cannot be shown or changed (another data version); '' when they can. */
  notUsable: string;
  /** The window's "!" beside the vehicle and the head unit: not identified. */
  vehicleWarning: boolean;
  headunitWarning: boolean;
  /** The "Diags" page's identification group as the window fills it; empty without a box. */
  identity: { ais: string; ucs: string; pid: string; sv: string };
}

/** The window's pages as the session shows them. */
export interface Sheets { swc: boolean; diags: boolean; j1850: boolean; miscDiags: boolean; storedData: boolean }

export interface Row {
  index: number;
  label: string;
  shortPosition: number;
  longPosition: number;
  shortFeature: string;
  longFeature: string;
  shortNotOffered: NotOffered;
  longNotOffered: NotOffered;
  hasShort: boolean;
  hasLong: boolean;
  storable: boolean;
  reason: string;
}

/**
 * A stored feature the head unit lacks (id 0: none): the row's list keeps it as `entry`, one
 * past the head unit's features, so it can be chosen again; `selected` while it is chosen.
 */
export interface NotOffered { id: number; name: string; entry: string; selected: boolean }

export interface DipStep {
  kind: 'rect' | 'text';
  left: number; top: number; right: number; bottom: number;
  colour: string;
  text?: string; background?: string; fontHeight?: number; fontName?: string;
}

export interface Feature { id: number; text: string }
export interface Headunit { index: number; id: number; name: string; features: Feature[] }
export interface Change { button: string; press: string; from: string; to: string; cannotTake?: string }
export interface Consent { kind: ConsentKind; question: string }

// A file's plan: nothing sent. Each consent is asked in order; the change list is whole.
export interface FileCheck {
  ok: boolean;
  error: string;
  consents: Consent[];
  changes: Change[];
  also: string[];
  question: string;
  unchanged: boolean;
  kept: boolean;
}

export interface UpdateCheck {
  ok: boolean;
  error: string;
  /** Asked in order before anything is sent; the kinds said Yes to go to update(). */
  consents: { kind: UpdateConsentKind; question: string }[];
}

export interface UpdateResult {
  // notkept: the buttons could not be kept; needsconsent: the file or the box is another
  // product's and a consent it needs was not given; closed: the core was closed first.
  // Nothing was sent in those three.
  result: 'done' | 'refused' | 'failed' | 'notkept' | 'needsconsent' | 'closed';
}

export interface J1850Frame {
  bytes: number[]; crcFlag: number; ifrFlag: number; time: number;
  /** As the window's list shows the frame, in the order of j1850Columns(). */
  cells: string[];
  /** As the window's "Save List" writes it, without the line end. */
  line: string;
}

export interface J1850State {
  /** Rows of the shown list: the filtered one while filterOn. */
  count: number;
  /** Row i is frame number first + i; numbers go on across clears. */
  first: number;
  filterOn: boolean;
  filterKey: number;
  staticCount: number;
}

/** One tick of the bus monitor: what to draw again. */
export interface J1850Change { list: boolean; staticAll: boolean; staticRows: number[] }

/** A static row: its cells and the CSS colour of its text (red when changed, fading to white). */
export interface J1850StaticRow { cells: string[]; colour: string }

/** The window's texts of one reading. */
export interface Readings {
  vehicle: string; radioType: string; temp: string; canMsgsSec: string; stalkBtn: string;
  stalkReleaseDelay: string; speed: string; vref: string; pullupVoltage: string;
  ignSense: string; an: string[]; an5: string; s14: string; s48: string;
  anPuLabel: string[]; anPullUp: number[]; accessory: boolean; illumination: boolean;
  parkbrake: boolean; reverseGear: boolean; pullUps: boolean[]; j: boolean[];
}

/** One column of the recording: ms since the recording started, and the values. */
export interface RecordingPoints {
  ms: number[];
  values: number[];
}

export interface RecordedReading {
  ms: number;
  wallMs: number;
  /** Every numeric column of the CSV by name. */
  values: Record<string, number>;
  /** The switches that changed at this reading, as the CSV's changes column; empty when none. */
  changes: string;
}

/** A vehicle input or pull-up switch that changed between two readings. */
export interface RecordingMarker {
  ms: number;
  text: string;
  changed: string[];
  on: string[];
}

/** One line of a plot: a column of the recording, its legend and colour, its axis. */
export interface PlotSeries {
  column: string;
  label: string;
  /** '#0072B2' */
  colour: string;
  /** 0 the plot's left axis, 1 its right one. */
  axis: 0 | 1;
}

export interface LayoutPlot {
  title: string;
  leftUnit: string;
  /** Empty without a right axis. */
  rightUnit: string;
  series: PlotSeries[];
}

export interface SwcCore extends EventTarget {
  connectGranted(): Promise<BoxInfo | null>;
  connectChosen(): Promise<BoxInfo | null>;
  trySimulated(options?: string[]): Promise<BoxInfo>;
  /** A service report opened as the box it was saved from; BoxError 'bad-report' when it is no report. */
  openReport(text: string): Promise<BoxInfo | null>;
  findSimulatedAgain(): Promise<BoxInfo | null>;
  disconnect(): Promise<void>;
  close(): Promise<void>;
  closed(): boolean;
  info(): BoxInfo;
  state(): LinkState;
  read(): Promise<boolean>;
  rows(): Row[];
  headunit(): Headunit | null;
  /** What stops "Save to interface" now, as the core decides it. */
  saveBlocked(): 'none' | 'notusable' | 'notconfigurable' | 'busy' | 'noheadunit';
  /** Rows or a head unit chosen and not saved, as the core knows it. */
  unsaved(): boolean;
  /** "1 reading", "2 readings": a count as every front end words it. */
  countText(count: number, one: string, many: string): string;
  headunits(): { index: number; id: number; name: string }[];
  selectHeadunit(index: number): string;
  dipPicture(vehicleId: number): DipStep[];
  setRow(index: number, press: Press, position: number): string;
  resetRows(): void;
  save(): Promise<WriteOutcome>;
  /** The largest configuration file the core reads, in bytes. */
  limits(): { configFileBytes: number };
  unsavedQuestions(): { reload: string; headunit: string; load: string; update: string; disconnect: string };
  fileOfBox(): { name: string; text: string };
  backups(): { name: string; text: string; written: number }[];
  checkFile(text: string): FileCheck;
  applyFile(text: string, consents?: ConsentKind[]): Promise<WriteOutcome>;
  checkUpdate(bytes: Uint8Array): UpdateCheck;
  update(bytes: Uint8Array, consents?: UpdateConsentKind[]): Promise<UpdateResult>;
  restoreKept(): Promise<WriteOutcome>;
  declineKept(): void;
  startDiagnostics(): void;
  stopDiagnostics(): void;
  startJ1850(): void;
  stopJ1850(): void;
  j1850State(): J1850State;
  /** Cells of the shown list's rows first .. first + count - 1, in the order of j1850Columns(). */
  j1850Rows(first: number, count: number): string[][];
  j1850Static(first?: number, count?: number): J1850StaticRow[];
  /** The shown rows as the window's "Save List" writes them, each line ended by "\n". */
  j1850Text(first?: number, count?: number): string;
  /** A double click on a static row: filter to its message, or show all frames again. */
  j1850Filter(row: number): void;
  j1850ClearList(): void;
  j1850ClearStatic(): void;
  j1850Columns(): string[];
  recordingCsv(): string;
  recordingSize(): number;
  clearRecording(): void;
  /** The name the recording is offered under: readings-<first reading, UTC, to the second>.csv. */
  recordingFileName(): string;
  recordingColumns(): string[];
  recordingPoints(column: string, fromMs: number, toMs: number): RecordingPoints | null;
  recordingNearest(ms: number): RecordedReading | null;
  recordingMarkers(fromMs: number, toMs: number): RecordingMarker[];
  plotLayout(): LayoutPlot[];
  csvOfReadings(readings: { payload: Uint8Array | number[]; ms: number; wallMs: number }[]): string;
  serviceButtons(): { tag: number; caption: string }[];
  service(tag: number): Promise<{ ok: boolean; result: 'answered' | 'failed' | 'gone' | 'notsent'; text: string }>;
  debugMode(): boolean;
  unlock(code: string, mask: number, options: number, expected: string): boolean;
  applyDebugOptions(options: number): void;
  /** The option bits by name. */
  debugOptions(): { diagsSheet: number; j1850: number; debugMode: number; newSwc: number; miscDiags: number; storedData: number };
  /** A number as the command line writes it (decimal, 0x.., $..); null for anything else. */
  parseNumber(text: string): number | null;
  /** The option bits the version field's code turns on, checked with keys [k1, k2, k3]; -1 when none. */
  versionCodeOptions(typed: string, keys: number[]): number;
  sheets(): Sheets;
  countStoredData(): BoxInfo;
  /** What a report holds, in the sentence shown before one is written. */
  reportContents(): string;
  /** The largest report the reader takes, in bytes. */
  reportLimit(): number;
  serviceReport(options?: { log?: string[]; system?: string }): { name: string; text: string };
}

export interface CoreModule {
  SwcCore: { create(options?: Record<string, unknown>): Promise<SwcCore> };
  webHidStatus(): { available: boolean; message: string };
  VENDOR_ID: number;
  PRODUCT_ID: number;
  BoxError: new (...args: never[]) => Error & { code: string };
}
