// The position panel: the camera sent straight to a pan, tilt and zoom
// ("/ptz" setptzvalue, read back with "/setting" GetPTZPosition), and the
// people its tracking follows ("/ptz" getkespatrackingtargets).

import { blocker, call, el, gate, say, watch } from './orbicon.js';

const panel = { why: 'Connecting to Orbicon…', camera: '' };
const kFields = ['pos-pan', 'pos-tilt', 'pos-zoom'];

async function readPosition(page) {
  const r = await call('/setting', { action: 'GetPTZPosition', UVCID: page.uvcId }, { expectBody: true });
  if (!r.ok) {
    say('pos-status', 'The position could not be read: ' + r.message, 'error');
    return false;
  }
  const [, pan, tilt, zoom] = String(r.answer.PTZPosition || '').split(',');
  if (zoom === undefined) {
    say('pos-status', 'The camera gave no position (ERROR_WITH_NORESULT)', 'error');
    return false;
  }
  [pan, tilt, zoom].forEach((value, i) => { el(kFields[i]).value = value; });
  return true;
}

// The move answers with an empty body; only a refusal has one.
async function goThere() {
  const values = kFields.map((id) => el(id).value.trim());
  if (values.some((v) => !/^-?\d+$/.test(v))) {
    say('pos-status', 'Pan, tilt and zoom are whole numbers', 'error');
    return;
  }
  const r = await call('/ptz', { action: 'setptzvalue', UVCID: currentId(), PanValue: values[0],
                                 TiltValue: values[1], ZoomValue: values[2] });
  say('pos-status', r.ok ? 'The camera moves to the position' : r.message, r.ok ? 'ok' : 'error');
}

async function readTargets() {
  const r = await call('/ptz', { action: 'getkespatrackingtargets', UVCID: currentId() }, { expectBody: true });
  if (!r.ok) {
    el('targets-count').value = '';
    el('targets-followed').value = '';
    say('pos-status', 'The tracking targets could not be read: ' + r.message, 'error');
    return;
  }
  let targets;
  try {
    targets = JSON.parse(r.answer.Rects || '');
  } catch (error) {
    targets = null;
  }
  const rects = targets && Array.isArray(targets.TrackingTargetRect) ? targets.TrackingTargetRect : [];
  el('targets-count').value = String(rects.length);
  el('targets-followed').value = rects.length && targets.TrackingTargetIndex !== undefined
    ? String(targets.TrackingTargetIndex) : 'None';
  say('pos-status', 'Tracking targets read');
}

let current = null;
function currentId() {
  return current ? current.uvcId : '';
}

async function refresh() {
  if (current && await readPosition(current))
    say('pos-status', 'Position read');
}

function render(page) {
  current = page;
  panel.why = blocker();
  gate('position', panel.why);
  if (!panel.why && panel.camera !== page.uvcId) {
    panel.camera = page.uvcId;
    readPosition(page);
  }
}

el('pos-read').addEventListener('click', refresh);
el('pos-go').addEventListener('click', goThere);
el('targets-read').addEventListener('click', readTargets);
watch(render);
