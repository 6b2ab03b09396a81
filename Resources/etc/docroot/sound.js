// The audio panel: speaker volume and mute and microphone mute of the
// current camera through "/audio", the play-through speaker source through
// "/setting", and the audio test (record, play back) through "/diag".

const el = (id) => document.getElementById(id);
const panel = { enabled: false, uvcId: '', readFor: null };
const controls = ['audio-volume', 'audio-speaker-mute', 'audio-mic-mute', 'audio-source', 'audio-source-on',
  'audio-source-apply', 'audio-rec-start', 'audio-rec-stop', 'audio-play-start', 'audio-play-stop', 'audio-refresh'];

function say(text, kind = 'ok') {
  const status = el('audio-status');
  status.textContent = text;
  status.dataset.state = kind;
}

async function ask(path, params) {
  const query = new URLSearchParams(params).toString();
  const response = await fetch(path + '?' + query, { cache: 'no-store', credentials: 'same-origin' });
  if (!response.ok)
    throw new Error('HTTP ' + response.status);
  const text = await response.text();
  return text.trim() === '' ? null : JSON.parse(text);
}

const audio = (params) => ask('/audio', params);

function failed(error) {
  say('Orbicon does not answer (' + error.message + ')', 'error');
}

async function readLevels() {
  try {
    const volume = await audio({ action: 'getspeakerval' });
    const speakerMute = await audio({ action: 'getspeakermute' });
    const micMute = await audio({ action: 'getmicmute' });
    if (!volume || volume.Result !== true) {
      el('audio-volume-value').value = 'unknown';
      say('This device reports no speaker', 'error');
    } else {
      el('audio-volume').value = volume.Value;
      el('audio-volume-value').value = String(volume.Value);
      say('Read');
    }
    el('audio-speaker-mute').checked = !!(speakerMute && speakerMute.Result === true && speakerMute.MuteStat);
    el('audio-mic-mute').checked = !!(micMute && micMute.Result === true && micMute.MuteStat);
  } catch (error) {
    failed(error);
  }
}

async function readSources() {
  try {
    const answer = await ask('/setting', { action: 'getspeakersources' });
    const select = el('audio-source');
    select.replaceChildren();
    const names = (answer && answer.SpeakerSources) || [];
    for (const name of names) {
      const option = document.createElement('option');
      option.value = name;
      option.textContent = name;
      select.append(option);
    }
    const chosen = (answer && answer.SelectedSpeaker) || '';
    el('audio-source-on').checked = chosen !== '';
    const match = names.find((name) => chosen !== '' && name.toLowerCase().includes(chosen.toLowerCase()));
    if (match)
      select.value = match;
  } catch (error) {
    failed(error);
  }
}

async function set(params, done) {
  try {
    const answer = await audio(params);
    if (answer && answer.Result === true)
      say(done);
    else
      say('Not taken (' + ((answer && answer.Reason) || 'no answer') + ')', 'error');
  } catch (error) {
    failed(error);
  }
}

async function diag(action, done) {
  try {
    const answer = await ask('/diag', { action });
    if (answer && answer.Result === true)
      say(done);
    else
      say('The audio test did not run (' + ((answer && answer.Reason) || 'no answer') + ')', 'error');
  } catch (error) {
    failed(error);
  }
}

async function applySource() {
  try {
    const answer = await ask('/setting', {
      action: 'setspeakersources',
      enable: el('audio-source-on').checked ? '1' : '0',
      speakersourcename: el('audio-source').value,
    });
    if (answer && answer.Result === true)
      say('Speaker source set');
    else
      say('No such output device now; the choice is kept for when it is back', 'error');
  } catch (error) {
    failed(error);
  }
}

function refresh() {
  readLevels();
  readSources();
}

function start() {
  const volume = el('audio-volume');
  volume.addEventListener('input', () => { el('audio-volume-value').value = volume.value; });
  volume.addEventListener('change', () => set({ action: 'setspeakerval', val: volume.value }, 'Volume set'));
  el('audio-speaker-mute').addEventListener('change', (event) =>
    set({ action: 'setspeakermute', mutestat: event.target.checked ? '1' : '0' }, 'Speaker mute set'));
  el('audio-mic-mute').addEventListener('change', (event) =>
    set({ action: 'setmicmute', mutestat: event.target.checked ? '1' : '0' }, 'Microphone mute set'));
  el('audio-source-apply').addEventListener('click', applySource);
  el('audio-rec-start').addEventListener('click', () => diag('startrecaudio', 'Recording'));
  el('audio-rec-stop').addEventListener('click', () => diag('stoprecaudio', 'Recording stopped'));
  el('audio-play-start').addEventListener('click', () => diag('startplayaudio', 'Playing'));
  el('audio-play-stop').addEventListener('click', () => diag('stopplayaudio', 'Playback stopped'));
  el('audio-refresh').addEventListener('click', refresh);

  // Read once per camera, when its controls are first enabled.
  const followControls = (detail) => {
    panel.uvcId = detail.uvcId;
    panel.enabled = detail.enabled;
    for (const id of controls)
      el(id).disabled = !panel.enabled;
    if (panel.enabled && panel.readFor !== panel.uvcId) {
      panel.readFor = panel.uvcId;
      refresh();
    }
  };
  for (const id of controls)
    el(id).disabled = true;
  document.addEventListener('orbicon:controls', (event) => followControls(event.detail));
  if (window.orbiconControls)
    followControls(window.orbiconControls);
}

start();
