// The Bluetooth panel: the camera's own Bluetooth module, through which a
// phone joins the call ("/diag" getbtstate, getbtdevname, setbtstate,
// pairbtdev, unpairbtdev). The camera answers pairing and forgetting at
// once and does the work afterwards, so the panel reads the state again
// until it shows the change.

import { blocker, call, el, every, gate, say, setDisabled, watch } from './orbicon.js';

// Every read asks the camera's module: often only while a change is awaited.
const kPollMs = 3000;
const kQuietPollMs = 30000;
const kWatchMs = 90000;
const panel = { why: 'Connecting to Orbicon…', state: '', camera: '', watchUntil: 0 };

const kStates = {
  Linked: 'On',
  Unlinked: 'Off',
  NoSupport: 'This camera has no Bluetooth',
};

async function readBluetooth() {
  await readModule();
  return Date.now() < panel.watchUntil ? kPollMs : kQuietPollMs;
}

async function readModule() {
  const state = await call('/diag', { action: 'getbtstate' }, { expectBody: true });
  if (!state.ok) {
    panel.state = '';
    el('bt-state').value = 'Not known: ' + state.message;
    el('bt-device').value = '';
    buttons();
    return;
  }
  panel.state = state.answer.State || '';
  el('bt-state').value = kStates[panel.state] || panel.state;
  if (panel.state === 'NoSupport') {
    el('bt-device').value = '';
  } else {
    const device = await call('/diag', { action: 'getbtdevname' }, { expectBody: true });
    if (device.ok)
      showName(device.answer.BTDevice || '');
    else if (device.reason === 'NO_PAIRED_DEVICE')
      el('bt-device').value = 'No phone is connected';
    else
      el('bt-device').value = 'Not known: ' + device.message;
  }
  buttons();
}

// The phone's own name is not the page's to translate.
function showName(name) {
  const shown = el('bt-device').querySelector('.name');
  if (shown && shown.textContent === name)
    return;
  const span = document.createElement('span');
  span.className = 'name';
  span.textContent = name;
  el('bt-device').replaceChildren(span);
}

const poll = every(kPollMs, readBluetooth, { start: false });

// The reason a button cannot act, from the module's state.
function buttons() {
  let why = panel.why;
  if (!why && panel.state === 'NoSupport')
    why = 'This camera has no Bluetooth';
  else if (!why && panel.state === '')
    why = 'The Bluetooth state is not known yet';
  setDisabled(el('bt-on'), why || (panel.state === 'Linked' ? 'Bluetooth is on' : ''));
  setDisabled(el('bt-off'), why || (panel.state === 'Unlinked' ? 'Bluetooth is off' : ''));
  setDisabled(el('bt-pair'), why || (panel.state === 'Unlinked' ? 'Turn Bluetooth on first' : ''));
  setDisabled(el('bt-forget'), why);
}

async function send(params, done) {
  const r = await call('/diag', params, { expectBody: true });
  say('bt-status', r.ok ? done : r.message, r.ok ? 'ok' : 'error');
  panel.watchUntil = Date.now() + kWatchMs;
  poll.kick();
}

function render(page) {
  panel.why = blocker({ idle: false });
  gate('bluetooth', panel.why);
  if (panel.camera !== page.uvcId) {
    panel.camera = page.uvcId;
    panel.state = '';
    panel.watchUntil = Date.now() + kWatchMs;
    poll.kick();
  }
  if (panel.why) {
    poll.stop();
  } else {
    poll.start();
    buttons();
  }
}

el('bt-on').addEventListener('click', () =>
  send({ action: 'setbtstate', linked: '1' }, 'Bluetooth is turned on; the camera waits for a phone to pair'));
el('bt-off').addEventListener('click', () => send({ action: 'setbtstate', linked: '0' }, 'Bluetooth is turned off'));
el('bt-pair').addEventListener('click', () =>
  send({ action: 'pairbtdev' }, 'The camera waits for a phone to pair: choose the camera in the phone\'s Bluetooth settings'));
el('bt-forget').addEventListener('click', () => send({ action: 'unpairbtdev' }, 'The camera forgets its paired phones'));
el('bt-refresh').addEventListener('click', () => poll.kick());
watch(render);
