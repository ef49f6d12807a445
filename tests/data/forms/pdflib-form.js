// Text fields as pdf-lib writes them: a UTF-16 name beyond the BMP, a
// multi-line field of automatic size, alignments and colours, and a push
// button with its caption.
//   npm install pdf-lib@1.17.1 && node pdflib-form.js OUT
const fs = require('fs');
const { PDFDocument, PDFName, PDFHexString, StandardFonts, TextAlignment, rgb } = require('pdf-lib');

(async () => {
  const doc = await PDFDocument.create();
  doc.setProducer('pdf-lib');
  const page = doc.addPage([595, 842]);
  const form = doc.getForm();
  const helvetica = await doc.embedFont(StandardFonts.Helvetica);
  const times = await doc.embedFont(StandardFonts.TimesRoman);
  const label = (text, y) => page.drawText(text.replace(/[^\x20-\x7e]/gu, ''), { x: 50, y: y + 8, size: 10, font: helvetica });
  const field = (name, tooltip, dflt, y, opts, setup) => {
    label(name, y);
    const tf = form.createTextField(name);
    if (setup) setup(tf);
    if (dflt) {
      tf.setText(dflt);
      tf.acroField.dict.set(PDFName.of('DV'), PDFHexString.fromText(dflt));
    }
    if (tooltip) tf.acroField.dict.set(PDFName.of('TU'), PDFHexString.fromText(tooltip));
    const o = Object.assign({ x: 180, y, width: 250, height: 24, font: helvetica }, opts);
    tf.addToPage(page, o);
    tf.updateAppearances(o.font);
    return tf;
  };
  field('First Name 🚀', 'Given name 🚀 (UTF-16 with a surrogate pair)', 'Ada', 760, {});
  field('Family name', 'Nom de famille – centré', '', 710,
        { backgroundColor: rgb(1, 1, 0.7), textColor: rgb(0, 0, 0.6) },
        (tf) => tf.setAlignment(TextAlignment.Center));
  field('Amount', 'Betrag (rechtsbündig)', '', 660,
        { backgroundColor: rgb(0.85, 0.9, 0.85), font: times }, (tf) => tf.setAlignment(TextAlignment.Right));
  field('Address.Street', 'Straße', '', 610, { borderColor: rgb(0.3, 0.3, 0.3), borderWidth: 1 });
  const notes = field('Notes', 'Multi-line, automatic size', 'Lines of notes', 420,
                      { width: 350, height: 150, backgroundColor: rgb(0.95, 0.95, 1) },
                      (tf) => tf.enableMultiline());
  // pdf-lib writes the size it chose into /DA; the notes keep size 0 (automatic).
  notes.acroField.setDefaultAppearance(notes.acroField.getDefaultAppearance().replace(/ [0-9.]+ Tf/, ' 0 Tf'));
  form.createButton('Clear').addToPage('Effacer', page, { x: 180, y: 360, width: 100, height: 24, font: helvetica });
  fs.writeFileSync(process.argv[2], await doc.save({ useObjectStreams: false, updateFieldAppearances: false }));
})();
