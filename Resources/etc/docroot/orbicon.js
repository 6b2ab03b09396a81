// The page's core, shared by every panel: the page session, the camera list
// and the current camera, the application's state (busy while a firmware
// update runs), the requests of the web API with their answers in words,
// the polls (which stop while the tab is hidden) and the reason a control
// cannot act now.

const kSessionKey = 'orbicon-session';
const kCameraKey = 'orbicon-camera';
const kOwnerPollMs = 4000;      // the application hands the page over after 10 s of silence
const kRefusedPollMs = 2000;    // a refused page asks again soon, to take over once allowed
const kChangePollMs = 2000;
const kBusyPollMs = 1000;
const kHandOverMs = 10000;

export const el = (id) => document.getElementById(id);

// ------------------------------------------------------------ answers

// What each answer of the web API means to the person at the page.
const kMeanings = {
  OK: 'Done',
  UPDATING: 'Orbicon is busy with a firmware update; try again when it has ended',
  TIMEOUT: 'The device did not answer in time',
  ERROR_PARAMETERS: 'A value holds a character Orbicon cannot pass on (such as ",")',
  WRONG_ACCOUNT: 'The camera refused the account or password',
  INVALID_IP: 'No camera answers at this address',
  BUSY: 'The camera is in use by another program',
  FAIL: 'The device could not do it',
  Fail: 'The device could not do it',
  KICKED: 'A user on another computer holds the controls of Orbicon',
  NOT_LOGIN: 'This page may not use Orbicon',
  NOT_LOCAL: 'Only the page on this computer may do this',
  Used: 'Orbicon is in use on another page',
  ERROR_WITH_NORESULT: 'The device gave no value',
  ERROR_KEY: 'The key is wrong',
  NO_DEVICE: 'There is no device to record from',
  NO_FILE: 'Nothing has been recorded yet',
  NO_SUPPORT: 'This camera does not have it',
  NO_PAIRED_DEVICE: 'No Bluetooth device is paired',
  ConnectFailed: 'The management server did not answer',
  VNT4CodeError: 'The management server refused the code',
  // Pairing with a management server.
  InvalidAddress: 'That is not the address of a server',
  WrongCode: 'The pairing code is not the one shown',
  NoPairing: 'No pairing is waiting; start it again',
  Paired: 'The server is paired',
  // Firmware update results.
  Success: 'The update succeeded',
  Latest: 'The camera already has the latest firmware',
  WrongFW: 'The file is not firmware for this camera',
  CantDowngrade: 'The camera cannot go back to an older firmware',
  DownloadFailed: 'The firmware could not be downloaded',
  WriteFailed: 'The firmware could not be written to the camera',
  NO_ANSWER: 'Orbicon does not answer',
  EMPTY: 'Orbicon gave no answer',
};

export function meaning(reason) {
  if (kMeanings[reason])
    return kMeanings[reason];
  if (/^HTTP \d+$/.test(reason))
    return 'Orbicon refused the request';
  return 'The device answered';
}

// "<meaning> (<reason>)": the words first, the code for a support call.
export function describe(reason) {
  return reason === 'OK' ? kMeanings.OK : `${meaning(reason)} (${reason})`;
}

// One request of the web API. The outcome: ok, the answer (JSON, the text
// of another body, or null for none), the Reason that decides, and the
// message a person reads. expectBody: an empty body is a failure.
export async function call(path, params = {}, { method = 'GET', body, expectBody = false, keepalive = false } = {}) {
  const query = new URLSearchParams(params).toString();
  let response;
  try {
    response = await fetch(path + (query ? '?' + query : ''),
                           { method, body, keepalive, cache: 'no-store', credentials: 'same-origin' });
  } catch (error) {
    reachable(false);
    return outcome(false, null, 'NO_ANSWER');
  }
  reachable(true);
  if (!response.ok)
    return outcome(false, null, 'HTTP ' + response.status, response);
  let text;
  try {
    text = await response.text();
  } catch (error) {
    return outcome(false, null, 'NO_ANSWER', response);
  }
  if (text.trim() === '')
    return outcome(!expectBody, null, expectBody ? 'EMPTY' : 'OK', response);
  const type = response.headers.get('Content-Type') || '';
  if (!type.startsWith('application/json'))
    return outcome(true, text, 'OK', response);
  let answer;
  try {
    answer = JSON.parse(text);
  } catch (error) {
    return outcome(false, null, 'EMPTY', response);
  }
  const reason = typeof answer.Reason === 'string' && answer.Reason !== '' ? answer.Reason : 'OK';
  noteAnswer(reason);
  return outcome(answer.Result !== false, answer, answer.Result === false ? reason : 'OK', response);
}

// A picture of the web API: the blob, or null when there is none now
// (the "camera-status" header says "FAIL", an empty body, a 404).
export async function picture(path, params = {}) {
  let response;
  try {
    response = await fetch(path + '?' + new URLSearchParams(params).toString(),
                           { cache: 'no-store', credentials: 'same-origin' });
  } catch (error) {
    reachable(false);
    return null;
  }
  reachable(true);
  let blob;
  try {
    blob = await response.blob();
  } catch (error) {
    return null;
  }
  if (!response.ok || response.headers.get('camera-status') === 'FAIL' || blob.size === 0)
    return null;
  return blob;
}

function outcome(ok, answer, reason, response = null) {
  return { ok, answer, reason, message: describe(reason), response };
}

// An outcome in a status line: the text when it succeeded, else its message.
export function report(target, r, done) {
  say(target, r.ok ? done : r.message, r.ok ? 'ok' : 'error');
}

// Shows a text (or an outcome's message) in a status line.
export function say(target, what, kind) {
  const node = typeof target === 'string' ? el(target) : target;
  if (!node)
    return;
  const text = typeof what === 'string' ? what : what.message;
  node.textContent = text;
  node.dataset.state = kind || (typeof what === 'string' || what.ok ? 'ok' : 'error');
}

// ------------------------------------------------------------ page state

export const page = {
  session: sessionId(),
  owner: false,           // this page holds the page session
  refusedUntil: 0,        // while refused: the earliest time it may take over
  refusal: '',            // a refusal of the access check ("KICKED", "NOT_LOGIN")
  answering: true,        // Orbicon answers at all
  started: false,         // the first session check is done
  available: true,        // the session check answers at all
  cameras: [],
  uvcId: sessionStorage.getItem(kCameraKey) || '',
  busy: false,            // a firmware update runs
  progress: 0,
  lastResult: '',         // the result word of the last update seen to end
  appState: '',           // "Working", "Updated" or "MultiZir"
  version: '',
  offeredVersion: '',
};
// For the browser tests and the console.
window.orbicon = page;

function sessionId() {
  let id = sessionStorage.getItem(kSessionKey);
  if (!id) {
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    id = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
    sessionStorage.setItem(kSessionKey, id);
  }
  return id;
}

const listeners = [];
let changePending = false;

// fn(page) after every change of the page's state, and once now.
export function watch(fn) {
  listeners.push(fn);
  fn(page);
}

function changed() {
  if (changePending)
    return;
  changePending = true;
  queueMicrotask(() => {
    changePending = false;
    for (const fn of listeners)
      fn(page);
  });
}

export function currentCamera() {
  return page.cameras.find((c) => c.UvcId === page.uvcId) || null;
}

// "14:05:13": the same in every language.
function clock(ms) {
  const t = new Date(ms);
  return [t.getHours(), t.getMinutes(), t.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':');
}

// Why a control cannot act now; empty when it can. needs.camera: it acts on
// the current camera; needs.idle: it is refused while a firmware update runs.
export function blocker(needs = {}) {
  if (!page.answering)
    return 'Orbicon does not answer; this page keeps trying';
  if (page.refusal)
    return describe(page.refusal);
  if (!page.started)
    return 'Connecting to Orbicon…';
  if (!page.available)
    return 'The camera controls of Orbicon are not available yet';
  if (!page.owner)
    return `Orbicon is in use on another page; this page takes over by itself by ${clock(page.refusedUntil)} if that page has gone quiet`;
  if (needs.camera !== false && !page.uvcId)
    return page.cameras.length ? 'Choose a camera first' : 'No camera is attached';
  if (needs.idle !== false && page.busy)
    return `A firmware update is running (${page.progress} %); wait until it has ended`;
  return '';
}

// Disables a control with its reason (its title and the panel's note), or
// enables it.
export function setDisabled(control, why) {
  control.disabled = !!why;
  if (why)
    control.title = why;
  else
    control.removeAttribute('title');
}

// The panel's note of why its controls cannot act.
export function showWhy(section, why) {
  const panel = typeof section === 'string' ? el(section) : section;
  let note = panel.querySelector(':scope > .why');
  if (!note) {
    note = document.createElement('p');
    note.className = 'why';
    note.id = panel.id + '-why';
    panel.querySelector('h2').after(note);
  }
  if (note.textContent !== why)
    note.textContent = why;
  note.hidden = !why;
  for (const control of panel.querySelectorAll('button, input, select, textarea')) {
    if (control.disabled && why)
      control.setAttribute('aria-describedby', note.id);
    else if (control.getAttribute('aria-describedby') === note.id)
      control.removeAttribute('aria-describedby');
  }
}

// Every control of the panel follows one reason. A control that was
// disabled for a reason of its own (a slider locked by its automatic
// mode) stays as it was when the reason goes.
export function gate(section, why) {
  const panel = typeof section === 'string' ? el(section) : section;
  for (const control of panel.querySelectorAll('button, input, select, textarea')) {
    if (why) {
      if (!control.disabled)
        control.dataset.gated = '1';
      if (control.dataset.gated)
        setDisabled(control, why);
    } else if (control.dataset.gated) {
      delete control.dataset.gated;
      setDisabled(control, '');
    }
  }
  showWhy(panel, why);
}

// ------------------------------------------------------------ polls

const polls = [];

export function visible() {
  return document.visibilityState !== 'hidden';
}

// Runs fn now and then every ms (or the delay fn returns), one call at a
// time, only while the tab is shown. stop() ends it; kick() runs it now.
export function every(ms, fn, { start = true } = {}) {
  const poll = { ms, fn, timer: 0, running: false, active: false, again: false };
  poll.schedule = (delay) => {
    clearTimeout(poll.timer);
    if (poll.active && visible())
      poll.timer = setTimeout(poll.run, delay);
  };
  poll.run = async () => {
    clearTimeout(poll.timer);
    if (!poll.active || !visible())
      return;
    if (poll.running) {
      poll.again = true;
      return;
    }
    poll.running = true;
    let delay = poll.ms;
    try {
      const asked = await poll.fn();
      if (typeof asked === 'number')
        delay = asked;
    } catch (error) {
      // A round that failed is tried again on the next.
      console.warn(error);
    } finally {
      poll.running = false;
    }
    if (poll.again) {
      poll.again = false;
      delay = 0;
    }
    poll.schedule(delay);
  };
  const handle = {
    start() {
      if (!poll.active) {
        poll.active = true;
        poll.run();
      }
    },
    stop() {
      poll.active = false;
      clearTimeout(poll.timer);
    },
    kick() {
      if (poll.active)
        poll.run();
    },
    get active() { return poll.active; },
  };
  polls.push(poll);
  if (start)
    handle.start();
  return handle;
}

const visibilityListeners = [];

// fn(shown) when the tab is hidden or shown again.
export function onVisibility(fn) {
  visibilityListeners.push(fn);
}

document.addEventListener('visibilitychange', () => {
  const shown = visible();
  for (const poll of polls) {
    clearTimeout(poll.timer);
    if (shown && poll.active)
      poll.run();
  }
  for (const fn of visibilityListeners)
    fn(shown);
});

// ------------------------------------------------------------ state from answers

function reachable(yes) {
  if (page.answering !== yes) {
    page.answering = yes;
    changed();
  }
}

function noteAnswer(reason) {
  if (reason === 'UPDATING')
    enterBusy();
  if (reason === 'KICKED' || reason === 'NOT_LOGIN') {
    if (page.refusal !== reason) {
      page.refusal = reason;
      page.owner = false;
      changed();
    }
  }
}

// ------------------------------------------------------------ session

async function checkSession() {
  const r = await call('/list', { action: 'checksession', session: page.session }, { expectBody: true });
  const wasOwner = page.owner;
  page.started = true;
  page.available = r.reason !== 'EMPTY' && !r.reason.startsWith('HTTP');
  if (r.reason === 'NO_ANSWER' || !page.available) {
    page.owner = false;
    changed();
    return kOwnerPollMs;
  }
  if (r.ok) {
    page.owner = true;
    page.refusal = '';
    page.refusedUntil = 0;
    if (!wasOwner)
      await takeOver();
    else
      await loadCameras();
    changed();
    return kOwnerPollMs;
  }
  // Another page checked in within the last ten seconds: its session ends
  // ten seconds after its last check-in, so by ten seconds from now if it
  // has gone quiet.
  page.owner = false;
  page.refusedUntil = Date.now() + kHandOverMs;
  changed();
  return kRefusedPollMs;
}

async function takeOver() {
  const state = await call('/list', { action: 'getappstate' });
  if (state.ok && state.answer)
    page.appState = state.answer.State || '';
  await loadCameras();
  changePoll.start();
}

async function pollChanges() {
  if (!page.owner)
    return;
  const r = await call('/list', { action: 'listchanged' });
  if (!r.ok || !r.answer)
    return;
  if (r.answer.Reason === 'WebRefresh') {
    window.location.reload();
    return;
  }
  if (r.answer.Result === true)
    await loadCameras();
}

// ------------------------------------------------------------ cameras

async function loadCameras() {
  const r = await call('/list', { action: 'getlist' }, { expectBody: true });
  if (!r.ok || !r.answer || !Array.isArray(r.answer.List))
    return;
  const before = new Map(page.cameras.map((c) => [c.UvcId, c.Status]));
  page.cameras = r.answer.List;
  page.version = r.answer.SwVer || '';
  page.offeredVersion = r.answer.OtaSwVer || '';
  // A camera that has just begun updating: the application is busy.
  if (page.cameras.some((c) => c.Status === 'Updating' && before.get(c.UvcId) !== 'Updating'))
    enterBusy();
  if (!page.cameras.some((c) => c.UvcId === page.uvcId)) {
    page.uvcId = '';
    if (page.cameras.length > 0)
      await chooseCamera(page.cameras[0].UvcId);
  }
  changed();
}

export async function chooseCamera(uvcId) {
  const r = await call('/list', { action: 'set', uvcid: uvcId });
  if (r.ok) {
    page.uvcId = uvcId;
    sessionStorage.setItem(kCameraKey, uvcId);
    changed();
  }
  return r;
}

export function refreshCameras() {
  return loadCameras();
}

// ------------------------------------------------------------ busy

const updateListeners = [];

// fn(status word, progress, reason) while an update runs and once when it
// ends; the reason is what the application knows of a failure, or ''.
export function onUpdate(fn) {
  updateListeners.push(fn);
}

export function enterBusy() {
  if (!page.busy) {
    page.busy = true;
    page.progress = 0;
    changed();
  }
  busyPoll.start();
}

async function followUpdate() {
  const r = await call('/update', { action: 'getstatus' }, { expectBody: true });
  if (!r.ok || !r.answer)
    return;
  const word = r.answer.Status || '';
  if (word === 'Updating') {
    page.progress = Number(r.answer.Progress) || 0;
    changed();
    for (const fn of updateListeners)
      fn(word, page.progress);
    return;
  }
  busyPoll.stop();
  page.busy = false;
  page.lastResult = word;
  if (word === 'Success')
    page.progress = 100;
  const reason = typeof r.answer.Reason === 'string' ? r.answer.Reason : '';
  for (const fn of updateListeners)
    fn(word, page.progress, reason);
  await loadCameras();
  changed();
}

const sessionPoll = every(kOwnerPollMs, checkSession, { start: false });
const changePoll = every(kChangePollMs, pollChanges, { start: false });
const busyPoll = every(kBusyPollMs, followUpdate, { start: false });

// ------------------------------------------------------------ the page's own line

const kAppStates = {
  Working: 'Working',
  Updated: 'Orbicon has been updated',
  MultiZir: 'A remote user is showing the smart director picture',
};

function renderStatus() {
  const status = el('status');
  let text;
  let kind = 'ok';
  if (!page.answering) {
    text = 'Orbicon does not answer';
    kind = 'error';
  } else if (page.refusal) {
    text = describe(page.refusal);
    kind = 'used';
  } else if (!page.started) {
    text = 'Connecting…';
    kind = 'starting';
  } else if (!page.available) {
    text = 'Not available yet';
    kind = 'error';
  } else if (!page.owner) {
    text = 'In use on another page';
    kind = 'used';
  } else if (page.busy) {
    text = `Updating firmware: ${page.progress} %`;
    kind = 'busy';
  } else {
    text = kAppStates[page.appState] || 'Working';
  }
  if (status.textContent !== text)
    status.textContent = text;
  status.dataset.state = kind;
  const version = page.version ? 'Orbicon ' + page.version : '';
  if (el('app-version').textContent !== version)
    el('app-version').textContent = version;

  // The refusal, with the time this page may take over, stays in view.
  const notice = el('notice');
  let message = '';
  if (page.started && !page.owner && page.answering && page.available && !page.refusal)
    message = `Orbicon is in use on another page or browser (Used). This page takes over by itself once that page has been quiet for 10 seconds: by ${clock(page.refusedUntil)} if it has gone quiet now.`;
  else if (page.refusal)
    message = describe(page.refusal) + '.';
  else if (!page.answering)
    message = 'Orbicon does not answer. Is it running? This page keeps trying.';
  else if (page.started && !page.available)
    message = 'The camera controls of Orbicon are not available yet. This page keeps trying.';
  else if (page.busy)
    message = `A camera firmware update is running (${page.progress} %). The controls that would disturb it wait until it has ended.`;
  if (notice.textContent !== message)
    notice.textContent = message;
  notice.hidden = message === '';
  notice.dataset.state = page.busy && page.owner ? 'busy' : 'used';
}

watch(renderStatus);
sessionPoll.start();
