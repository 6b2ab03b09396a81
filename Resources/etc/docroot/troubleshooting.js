// The diagnostics panel: the device-status picture and counts of the current
// camera, its Bluetooth companion state, and the troubleshooting bundle
// through "/diag".

import { blocker, call, el, page, picture, say, setDisabled, showWhy, watch } from './orbicon.js';

const panel = { readFor: null, pictureUrl: '', downloading: false };

function showPicture(url) {
  if (panel.pictureUrl)
    URL.revokeObjectURL(panel.pictureUrl);
  panel.pictureUrl = url;
  const image = el('diag-picture');
  image.hidden = !url;
  if (url)
    image.src = url;
  else
    image.removeAttribute('src');
}

async function readPicture() {
  const blob = await picture('/diag', { action: 'getdiagimage' });
  showPicture(blob ? URL.createObjectURL(blob) : '');
  if (!page.answering)
    say('diag-status', 'Orbicon does not answer (NO_ANSWER)', 'error');
  else
    say('diag-status', blob ? 'Status picture read' : 'No status picture for this camera', blob ? 'ok' : 'error');
}

async function readCounts() {
  const r = await call('/diag', { action: 'getdiagcount' }, { expectBody: true });
  const [speakerphones, microphones] = String((r.answer && r.answer.DiagnosticCount) || '').split(',');
  el('diag-count').value = r.ok ? `${speakerphones || 0} speakerphones, ${microphones || 0} microphones` : r.message;
}

async function readBluetooth() {
  const r = await call('/diag', { action: 'getbtstate' }, { expectBody: true });
  const words = { NoSupport: 'Not supported by this camera', Linked: 'Linked', Unlinked: 'Not linked' };
  const state = r.ok ? String(r.answer.State) : '';
  el('diag-bt-state').value = r.ok ? `${words[state] || 'State'} (${state})` : r.message;
}

async function refresh() {
  await readPicture();
  readCounts();
  readBluetooth();
}

// The bundle takes a while to make: fetched here, so the wait and a
// failure can be shown, then handed to the browser as a download.
async function downloadBundle(event) {
  event.preventDefault();
  if (panel.downloading)
    return;
  panel.downloading = true;
  render();
  say('diag-status', 'Making the troubleshooting bundle…');
  try {
    const response = await fetch(el('diag-log').href, { cache: 'no-store', credentials: 'same-origin' });
    if (!response.ok)
      throw new Error(response.status === 404 ? 'Orbicon made no bundle (HTTP 404)' : 'HTTP ' + response.status);
    const blob = await response.blob();
    const url = URL.createObjectURL(blob);
    const save = document.createElement('a');
    save.href = url;
    save.download = el('diag-log').getAttribute('download');
    document.body.append(save);
    save.click();
    save.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    say('diag-status', `Troubleshooting bundle saved (${Math.ceil(blob.size / 1024)} KiB)`);
  } catch (error) {
    say('diag-status', 'The bundle could not be made: ' + error.message, 'error');
  } finally {
    panel.downloading = false;
    render();
  }
}

function render() {
  const why = blocker({ idle: false });
  setDisabled(el('diag-refresh'), why);
  const link = el('diag-log');
  const linkWhy = blocker({ camera: false, idle: false }) || (panel.downloading ? 'The bundle is being made' : '');
  link.setAttribute('aria-disabled', String(!!linkWhy));
  link.title = linkWhy;
  showWhy('diagnostics', why);
  // Read once per camera, when it is first enabled.
  if (!why && panel.readFor !== page.uvcId) {
    panel.readFor = page.uvcId;
    refresh();
  }
}

el('diag-refresh').addEventListener('click', refresh);
el('diag-log').addEventListener('click', (event) => {
  if (el('diag-log').getAttribute('aria-disabled') === 'true') {
    event.preventDefault();
    return;
  }
  downloadBundle(event);
});
watch(render);
