// Starts an S3-compatible server on 127.0.0.1 for one test run. The key pair comes from the
// environment (KAVLO_TEST_S3_KEY_ID, KAVLO_TEST_S3_SECRET) so it shows in no process list; the
// server's own built-in pair is revoked. Prints "ready PORT" once it listens; stops when its
// standard input closes (the test process ended) or on SIGTERM.
'use strict';
const S3rver = require('@20minutes/s3rver');
const AWSAccount = require('@20minutes/s3rver/lib/models/account');

const [, , directory, bucketList] = process.argv;
const keyId = process.env.KAVLO_TEST_S3_KEY_ID;
const secret = process.env.KAVLO_TEST_S3_SECRET;
if (!directory || !keyId || !secret) {
  console.error('usage: KAVLO_TEST_S3_KEY_ID=... KAVLO_TEST_S3_SECRET=... node serve.js DIR [BUCKET,...]');
  process.exit(2);
}
AWSAccount.DUMMY_ACCOUNT.revokeAccessKey('S3RVER');
AWSAccount.DUMMY_ACCOUNT.createKeyPair(keyId, secret);

const server = new S3rver({
  address: '127.0.0.1',
  port: 0,
  silent: true,
  serviceEndpoint: 'localhost',  // virtual-host requests name BUCKET.s3.localhost
  directory,
  configureBuckets: (bucketList || '').split(',').filter(Boolean).map((name) => ({ name })),
});
server.run().then(({ port }) => {
  process.stdout.write(`ready ${port}\n`);
}, (error) => {
  console.error(error.message);
  process.exit(1);
});
const stop = () => server.close().finally(() => process.exit(0));
process.stdin.on('end', stop);
process.stdin.resume();
process.on('SIGTERM', stop);
