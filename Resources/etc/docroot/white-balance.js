// The white balance and microphone panel: the camera's red and blue gains
// ("/setting" getwhitebalancergain, getwhitebalancebgain,
// setwhitebalancergainbgain) and its microphone level (getmiclevel). The
// gains are written without an answer, so the panel reads them back to say
// whether the camera took them.

import { blocker, call, el, gate, say, watch } from './orbicon.js';

const kMaxGain = 0xffff;
const kReadBackMs = 600;
const panel = { why: 'Connecting to Orbicon…', camera: '' };

async function readGain(action, page) {
  const r = await call('/setting', { action, UVCID: page.uvcId }, { expectBody: true });
  return r.ok && typeof r.answer.Value === 'number' ? { ok: true, value: r.answer.Value } : { ok: false, r };
}

async function readAll(page) {
  const red = await readGain('getwhitebalancergain', page);
  const blue = await readGain('getwhitebalancebgain', page);
  if (!red.ok || !blue.ok) {
    say('wb-status', 'The white balance could not be read: ' + (red.ok ? blue : red).r.message, 'error');
    return null;
  }
  el('wb-red').value = String(red.value);
  el('wb-blue').value = String(blue.value);
  const mic = await call('/setting', { action: 'getmiclevel', UVCID: page.uvcId }, { expectBody: true });
  el('wb-mic').value = mic.ok && mic.answer.Level !== '' ? String(mic.answer.Level) : 'Not known';
  return { red: red.value, blue: blue.value };
}

let current = null;

async function refresh() {
  if (current && await readAll(current))
    say('wb-status', 'White balance read');
}

async function apply() {
  const red = el('wb-red').value.trim();
  const blue = el('wb-blue').value.trim();
  if (![red, blue].every((v) => /^\d+$/.test(v) && Number(v) <= kMaxGain)) {
    say('wb-status', 'A gain is a whole number from 0 to 65535', 'error');
    return;
  }
  const r = await call('/setting', { action: 'setwhitebalancergainbgain', UVCID: current.uvcId, RGain: red, BGain: blue },
                       { expectBody: true });
  if (!r.ok) {
    say('wb-status', r.message, 'error');
    return;
  }
  await new Promise((resolve) => setTimeout(resolve, kReadBackMs));
  const now = await readAll(current);
  if (!now)
    return;
  if (now.red === Number(red) && now.blue === Number(blue))
    say('wb-status', 'The white balance is set');
  else
    say('wb-status', 'The camera did not take the gains; it shows the ones it has', 'error');
}

function render(page) {
  current = page;
  panel.why = blocker();
  gate('whitebalance', panel.why);
  if (!panel.why && panel.camera !== page.uvcId) {
    panel.camera = page.uvcId;
    readAll(page);
  }
}

el('wb-read').addEventListener('click', refresh);
el('wb-apply').addEventListener('click', apply);
watch(render);
