/* Loads the start page's constants and rules from a program folder's
   res/js as the page loads them, and prints what the contract test
   compares with the program:
     C.<path>=<value>              every value of Road.C (JSON values)
     zoom <length>=<factor>        Road.rules.zoomFactor
   node page_contract_probe.js <res/js folder> <length>... */
'use strict';

const fs = require('fs');
const path = require('path');
const vm = require('vm');

const folder = process.argv[2];
const lengths = process.argv.slice(3).map(Number);

const context = vm.createContext({ window: {}, document: {} });
for (const name of ['velmora.js', 'contract.js', 'constants.js', 'rules.js']) {
  vm.runInContext(fs.readFileSync(path.join(folder, name), 'utf8'), context, { filename: name });
}
const probe = vm.runInContext('({ C: Road.C, rules: Road.rules })', context);

function dump(prefix, value) {
  if (value !== null && typeof value === 'object' && !Array.isArray(value)) {
    for (const key of Object.keys(value)) dump(prefix + '.' + key, value[key]);
  } else {
    process.stdout.write(prefix + '=' + JSON.stringify(value) + '\n');
  }
}
dump('C', probe.C);
for (const len of lengths) process.stdout.write('zoom ' + len + '=' + probe.rules.zoomFactor(len) + '\n');
