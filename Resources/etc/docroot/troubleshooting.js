// The diagnostics panel: the device-status picture and counts of the current
// camera, its Bluetooth companion state, and the troubleshooting bundle
// through "/diag".

const el = (id) => document.getElementById(id);
const panel = { enabled: false, uvcId: '', readFor: null, pictureUrl: '' };

function say(text, kind = 'ok') {
  const status = el('diag-status');
  status.textContent = text;
  status.dataset.state = kind;
}

async function diag(params) {
  const query = new URLSearchParams(params).toString();
  return fetch('/diag?' + query, { cache: 'no-store', credentials: 'same-origin' });
}

async function json(params) {
  const response = await diag(params);
  if (!response.ok)
    throw new Error('HTTP ' + response.status);
  const text = await response.text();
  return text.trim() === '' ? null : JSON.parse(text);
}

function showPicture(url) {
  if (panel.pictureUrl)
    URL.revokeObjectURL(panel.pictureUrl);
  panel.pictureUrl = url;
  const picture = el('diag-picture');
  picture.hidden = !url;
  if (url)
    picture.src = url;
  else
    picture.removeAttribute('src');
}

async function readPicture() {
  try {
    const response = await diag({ action: 'getdiagimage' });
    if (response.status === 404) {
      showPicture('');
      say('No status picture for this camera', 'error');
      return;
    }
    if (!response.ok)
      throw new Error('HTTP ' + response.status);
    showPicture(URL.createObjectURL(await response.blob()));
    say('Status picture read');
  } catch (error) {
    say('Orbicon does not answer (' + error.message + ')', 'error');
  }
}

async function readCounts() {
  try {
    const answer = await json({ action: 'getdiagcount' });
    const [speakerphones, microphones] = String((answer && answer.DiagnosticCount) || '').split(',');
    el('diag-count').value = answer && answer.Result === true
      ? `${speakerphones || 0} speakerphones, ${microphones || 0} microphones`
      : 'unknown';
  } catch (error) {
    say('Orbicon does not answer (' + error.message + ')', 'error');
  }
}

async function readBluetooth() {
  try {
    const answer = await json({ action: 'getbtstate' });
    el('diag-bt-state').value = answer && answer.Result === true ? answer.State : 'unknown';
  } catch (error) {
    say('Orbicon does not answer (' + error.message + ')', 'error');
  }
}

function refresh() {
  readPicture();
  readCounts();
  readBluetooth();
}

function start() {
  el('diag-refresh').addEventListener('click', refresh);
  // The bundle takes a while: say so until the download starts.
  el('diag-log').addEventListener('click', () => say('Making the troubleshooting bundle…'));
  // The list may name the camera before the controls are enabled: read
  // once per camera, when it is first enabled.
  const followControls = (detail) => {
    panel.uvcId = detail.uvcId;
    panel.enabled = detail.enabled;
    el('diag-refresh').disabled = !panel.enabled;
    if (panel.enabled && panel.readFor !== panel.uvcId) {
      panel.readFor = panel.uvcId;
      refresh();
    }
  };
  el('diag-refresh').disabled = true;
  document.addEventListener('orbicon:controls', (event) => followControls(event.detail));
  if (window.orbiconControls)
    followControls(window.orbiconControls);
}

start();
