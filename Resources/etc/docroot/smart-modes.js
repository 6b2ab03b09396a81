// The video modes panel: the smart gallery, keystone correction, the smart
// director modes and the virtual camera's picture in the preview ("/video"
// startsg, stopsg, startsgstream, stopsgstream, startksc, stopksc,
// startkscstream, stopkscstream, startsdm1, stopsdm1, startsdm2, stopsdm2,
// setsdm2mode, startvcstream, stopvcstream, pause, resume; "/setting"
// sglayout), with the people the camera counts and whether the management
// server shows the video (getpeoplecount, getvntstate).

import { blocker, call, el, every, gate, say, watch } from './orbicon.js';

const kPollMs = 3000;
const panel = { why: 'Connecting to Orbicon…' };

async function readFacts() {
  const people = await call('/video', { action: 'getpeoplecount' }, { expectBody: true });
  if (people.ok)
    el('mode-people').value = String(people.answer.Count);
  else if (people.reason === 'NO_SUPPORT')
    el('mode-people').value = 'This camera does not count people';
  else
    el('mode-people').value = 'Not known: ' + people.message;
  const vnt = await call('/video', { action: 'getvntstate' }, { expectBody: true });
  if (vnt.ok)
    el('mode-vnt').value = vnt.answer.VntState ? 'Yes' : 'No';
  else
    el('mode-vnt').value = 'Not known: ' + vnt.message;
}

const poll = every(kPollMs, readFacts, { start: false });

// A start that the camera answers with its state: "FAIL" or no answer is
// a start that did not happen.
async function startWithStatus(action, done, refused) {
  const r = await call('/video', { action }, { expectBody: true });
  if (!r.ok) {
    say('modes-status', r.message, 'error');
    return;
  }
  const status = typeof r.answer.Status === 'string' ? r.answer.Status : '';
  if (status === '' || status === 'FAIL')
    say('modes-status', `${refused} (${status || 'ERROR_WITH_NORESULT'})`, 'error');
  else
    say('modes-status', done);
}

async function send(params, done) {
  const r = await call('/video', params, { expectBody: true });
  say('modes-status', r.ok ? done : r.message, r.ok ? 'ok' : 'error');
  poll.kick();
}

// The layout is a camera setting ("/setting" sglayout), kept by the camera.
async function setLayout() {
  const r = await call('/setting', { action: 'sglayout', layout: el('sg-layout').value }, { expectBody: true });
  say('modes-status', r.ok ? 'The layout of the smart gallery is changed' : r.message, r.ok ? 'ok' : 'error');
}

function render() {
  panel.why = blocker();
  gate('modes', panel.why);
  if (panel.why)
    poll.stop();
  else
    poll.start();
}

const actions = {
  'sg-start': () => startWithStatus('startsg', 'The smart gallery is on', 'The camera did not start the smart gallery'),
  'sg-stop': () => send({ action: 'stopsg' }, 'The smart gallery is off'),
  'sg-stream-start': () => send({ action: 'startsgstream' }, 'The preview shows the smart gallery'),
  'sg-stream-stop': () => send({ action: 'stopsgstream' }, 'The preview no longer shows the smart gallery'),
  'sg-layout-set': () => setLayout(),
  'ksc-start': () => startWithStatus('startksc', 'Keystone correction is on', 'The camera did not start keystone correction'),
  'ksc-stop': () => send({ action: 'stopksc' }, 'Keystone correction is off'),
  'ksc-stream-start': () => send({ action: 'startkscstream', mode: '1' }, 'The preview shows the corrected picture'),
  'ksc-stream-stop': () => send({ action: 'stopkscstream' }, 'The preview no longer shows the corrected picture'),
  'sdm1-start': () => send({ action: 'startsdm1' }, 'Smart director mode 1 is on'),
  'sdm1-stop': () => send({ action: 'stopsdm1' }, 'Smart director mode 1 is off'),
  'sdm2-start': () => send({ action: 'startsdm2', mode: el('sdm2-mode').value }, 'Smart director mode 2 is on'),
  'sdm2-set': () => send({ action: 'setsdm2mode', mode: el('sdm2-mode').value }, 'The layout of mode 2 is changed'),
  'sdm2-stop': () => send({ action: 'stopsdm2' }, 'Smart director mode 2 is off'),
  'vc-stream-start': () => send({ action: 'startvcstream' }, 'The preview shows the virtual camera'),
  'vc-stream-stop': () => send({ action: 'stopvcstream' }, 'The preview no longer shows the virtual camera'),
  'video-pause': () => send({ action: 'pause' }, 'The video is paused'),
  'video-resume': () => send({ action: 'resume' }, 'The video runs again'),
};
for (const [id, fn] of Object.entries(actions))
  el(id).addEventListener('click', fn);
watch(render);
