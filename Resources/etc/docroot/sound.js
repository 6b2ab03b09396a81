// The audio panel: speaker volume and mute and microphone mute of the
// current camera through "/audio", the play-through speaker source through
// "/setting", and the audio test (record, play back) through "/diag".

import { blocker, call, el, gate, page, say, watch } from './orbicon.js';

const panel = { readFor: null };

async function readLevels() {
  const volume = await call('/audio', { action: 'getspeakerval' }, { expectBody: true });
  const speakerMute = await call('/audio', { action: 'getspeakermute' }, { expectBody: true });
  const micMute = await call('/audio', { action: 'getmicmute' }, { expectBody: true });
  if (!volume.ok) {
    el('audio-volume-value').value = 'unknown';
    say('audio-status', 'This device reports no speaker volume: ' + volume.message, 'error');
  } else {
    el('audio-volume').value = volume.answer.Value;
    el('audio-volume-value').value = String(volume.answer.Value);
    say('audio-status', 'Read');
  }
  el('audio-speaker-mute').checked = speakerMute.ok && !!speakerMute.answer.MuteStat;
  el('audio-mic-mute').checked = micMute.ok && !!micMute.answer.MuteStat;
}

async function readSources() {
  const r = await call('/setting', { action: 'getspeakersources' }, { expectBody: true });
  const select = el('audio-source');
  if (!r.ok || !r.answer) {
    say('audio-status', 'The speaker sources could not be read: ' + r.message, 'error');
    return;
  }
  const names = r.answer.SpeakerSources || [];
  select.replaceChildren(...names.map((name) => {
    const option = document.createElement('option');
    option.value = name;
    option.textContent = name;
    return option;
  }));
  const chosen = r.answer.SelectedSpeaker || '';
  el('audio-source-on').checked = chosen !== '';
  const match = names.find((name) => chosen !== '' && name.toLowerCase().includes(chosen.toLowerCase()));
  if (match)
    select.value = match;
}

async function set(params, done) {
  const r = await call('/audio', params, { expectBody: true });
  say('audio-status', r.ok ? done : 'Not taken: ' + r.message, r.ok ? 'ok' : 'error');
}

// What this page's audio test started and has not stopped: Orbicon answers
// a stop with OK whether or not anything ran.
const test = { recording: false, playing: false };

async function diag(action, done) {
  const r = await call('/diag', { action }, { expectBody: true });
  say('audio-status', r.ok ? done : 'The audio test did not run: ' + r.message, r.ok ? 'ok' : 'error');
  return r.ok;
}

async function startTest(kind, action, done) {
  if (await diag(action, done))
    test[kind] = true;
}

async function stopTest(kind, action, done, idle) {
  if (!test[kind]) {
    say('audio-status', idle);
    return;
  }
  if (await diag(action, done))
    test[kind] = false;
}

async function applySource() {
  const r = await call('/setting', {
    action: 'setspeakersources',
    enable: el('audio-source-on').checked ? '1' : '0',
    speakersourcename: el('audio-source').value,
  }, { expectBody: true });
  if (r.ok)
    say('audio-status', 'Speaker source set');
  else if (r.reason === 'FAIL')
    say('audio-status', 'No such output device now; the choice is kept for when it is back (FAIL)', 'error');
  else
    say('audio-status', r);
}

function refresh() {
  readLevels();
  readSources();
}

function render() {
  const why = blocker();
  gate('audio', why);
  // Read once per camera, when its controls are first enabled.
  if (!why && panel.readFor !== page.uvcId) {
    panel.readFor = page.uvcId;
    refresh();
  }
}

const volume = el('audio-volume');
volume.addEventListener('input', () => { el('audio-volume-value').value = volume.value; });
volume.addEventListener('change', () => set({ action: 'setspeakerval', val: volume.value }, 'Volume set'));
el('audio-speaker-mute').addEventListener('change', (event) =>
  set({ action: 'setspeakermute', mutestat: event.target.checked ? '1' : '0' },
      event.target.checked ? 'Speaker muted' : 'Speaker on'));
el('audio-mic-mute').addEventListener('change', (event) =>
  set({ action: 'setmicmute', mutestat: event.target.checked ? '1' : '0' },
      event.target.checked ? 'Microphone muted' : 'Microphone on'));
el('audio-source-apply').addEventListener('click', applySource);
el('audio-rec-start').addEventListener('click', () => startTest('recording', 'startrecaudio', 'Recording'));
el('audio-rec-stop').addEventListener('click',
  () => stopTest('recording', 'stoprecaudio', 'Recording stopped', 'No recording was running'));
el('audio-play-start').addEventListener('click', () => startTest('playing', 'startplayaudio', 'Playing'));
el('audio-play-stop').addEventListener('click',
  () => stopTest('playing', 'stopplayaudio', 'Playback stopped', 'No playback was running'));
el('audio-refresh').addEventListener('click', refresh);
watch(render);
